#pragma once
// Errors of the CSV reader.
#include <cstdint>
#include <optional>
#include <string>

#include "brindel/src/io_error.hpp"

namespace mirrock {

// Why the CSV reader could not give a record: its file, or the record's text.
struct CsvError {
  enum class Kind {
    Io,              // opening or reading the underlying file failed (see io)
    Utf8,            // a record is not valid UTF-8
    UnequalLengths,  // a record has another number of fields than the header
    Parse,           // malformed quoting
  };
  Kind kind = Kind::Io;
  std::optional<brindel::IoError> io;
  // 1-based line where the offending record starts, when known.
  std::optional<uint64_t> line;
  // Field counts for UnequalLengths.
  uint64_t expected_fields = 0;
  uint64_t found_fields = 0;
};

}  // namespace mirrock
