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

// The Csv variant's payload: a failure of the CSV reader (a malformed or unreadable input)
// or the I/O failure of the table files' CSV writer.
using CsvFailure = std::variant<mirrock::CsvError, brindel::IoError>;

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
using PipelineError = std::variant<brindel::IoError, CsvFailure, JsonError, InvalidArgument,
                                   MissingInput, ArrowError>;

template <class T>
using Result = brindel::expected<T, PipelineError>;
using Status = brindel::expected<void, PipelineError>;

// The one way an error is returned, in every layer of the tool.
using brindel::fail;

// The single-line debug rendering shown after "Error: ".
std::string render_error(const PipelineError& error);

}  // namespace tolvane
