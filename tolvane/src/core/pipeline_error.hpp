#pragma once
// The tool's one error type: six variants in a fixed order.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"
#include "mirrock/src/csv/csv_error.hpp"

namespace tolvane {

// The table files' CSV writer failed to create its file or to pass bytes to it.
struct CsvWriteError {
  brindel::IoError io;
};

// The Csv variant's payload: an error of the CSV reader or of the CSV writer.
using CsvError = std::variant<mirrock::CsvError, CsvWriteError>;

struct JsonError {
  std::string message;
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;
  std::optional<brindel::IoError> io;
};

struct InvalidArgument {
  std::string message;
};
struct MissingInput {
  std::string message;
};
struct ArrowError {
  std::string message;
};

// Alternatives in the variant order Io, Csv, Json, InvalidArgument, MissingInput, Arrow.
using PipelineError =
    std::variant<brindel::IoError, CsvError, JsonError, InvalidArgument, MissingInput, ArrowError>;

template <class T>
using Result = brindel::expected<T, PipelineError>;
using Status = brindel::expected<void, PipelineError>;

inline brindel::unexpected<PipelineError> fail(PipelineError error) {
  return brindel::unexpected<PipelineError>(std::move(error));
}

// The single-line debug rendering shown after "Error: ".
std::string render_error(const PipelineError& error);

}  // namespace tolvane
