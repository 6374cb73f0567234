#pragma once
// An I/O error of the platform: an operating-system error (errno and its message) or
// a general error with its own kind and text.
#include <cerrno>
#include <cstring>
#include <string>

namespace brindel {

struct IoError {
  // The kind of a general error; an operating-system error's kind follows from its code.
  enum class Kind { Other, InvalidInput, ResourceBusy };

  // errno value of an operating-system error; 0 for a general error.
  int os_code = 0;
  // The system's message for os_code, or the general error's text.
  std::string message;
  Kind kind = Kind::Other;

  static IoError from_errno(int code) { return IoError{code, std::strerror(code)}; }
  static IoError general(std::string text, Kind kind = Kind::Other) {
    return IoError{0, std::move(text), kind};
  }
  bool is_os_error() const { return os_code != 0; }
};

}  // namespace brindel
