#pragma once
// An I/O error of the platform: an operating-system error (errno and its message) or
// a general error wrapping another error's text.
#include <cerrno>
#include <cstring>
#include <string>

namespace brindel {

struct IoError {
  // errno value of an operating-system error; 0 for a general error.
  int os_code = 0;
  // The system's message for os_code, or the wrapped error's text.
  std::string message;

  static IoError from_errno(int code) { return IoError{code, std::strerror(code)}; }
  static IoError general(std::string text) { return IoError{0, std::move(text)}; }
  bool is_os_error() const { return os_code != 0; }
};

}  // namespace brindel
