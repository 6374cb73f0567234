#pragma once
// Why the Arrow reader could not open a file or decode a batch: a code for callers that act
// on the kind of failure, and a message that says where and what, for people.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brindel/src/io_error.hpp"

namespace mirrock {

enum class ArrowErrorCode : uint8_t {
  // The file could not be opened for reading; `io` holds the system's error.
  OpenFailed,
  // Reading the opened file failed or met its end early.
  ReadFailed,
  // The bytes are not a well-formed Arrow IPC file (magic, footer, metadata, buffers,
  // offsets, or text that is not UTF-8).
  Invalid,
  // Well-formed, but written with a feature this reader does not read.
  Unsupported,
};

struct ArrowReadError {
  ArrowErrorCode code = ArrowErrorCode::Invalid;
  std::string message;
  std::optional<brindel::IoError> io;

  static ArrowReadError open_failed(brindel::IoError io) {
    std::string message = io.message;
    return {ArrowErrorCode::OpenFailed, std::move(message), std::move(io)};
  }
  static ArrowReadError read_failed(std::string message) {
    return {ArrowErrorCode::ReadFailed, std::move(message), std::nullopt};
  }
  static ArrowReadError invalid(std::string message) {
    return {ArrowErrorCode::Invalid, std::move(message), std::nullopt};
  }
  static ArrowReadError unsupported(std::string message) {
    return {ArrowErrorCode::Unsupported, std::move(message), std::nullopt};
  }

  // The same error with "{context}: " before its message.
  ArrowReadError within(std::string_view context) && {
    message.insert(0, std::string(context) + ": ");
    return std::move(*this);
  }
};

}  // namespace mirrock
