/*
 * Turns Arrow reader failures into the tool's PipelineError. An open failure that carries an I/O
 * error becomes the Io variant. Every other failure becomes the Arrow variant, prefixed with the
 * path, except a missing column, which names the file instead.
 */
#include "tolvane/src/inputs/arrow_input.hpp"

#include <string>

namespace tolvane {

Result<mirrock::ArrowFileReader> open_arrow_input(const std::filesystem::path& path) {
  auto reader = mirrock::ArrowFileReader::open(path);
  if (reader) {
    return std::move(*reader);
  }
  // Only an OpenFailed error that carries its I/O cause is reported as Io. An OpenFailed error
  // without one falls through to the Arrow message.
  if (reader.error().code == mirrock::ArrowErrorCode::OpenFailed && reader.error().io) {
    return fail(*reader.error().io);
  }
  return fail(arrow_read_error(path, reader.error()));
}

PipelineError arrow_read_error(const std::filesystem::path& path,
                               const mirrock::ArrowReadError& reader_error) {
  return ArrowError{path.string() + ": " + reader_error.message};
}

PipelineError other_kind_error(const std::filesystem::path& path,
                               const std::vector<mirrock::OtherKindColumn>& columns) {
  return ArrowError{path.string() + ": " + mirrock::describe(columns)};
}

PipelineError column_read_error(const std::filesystem::path& path,
                                const mirrock::ColumnReadFailure& failure,
                                std::string_view file_name, std::string_view missing) {
  // Order matters here. A batch read error wins over wrong-kind columns, and the failure counts as
  // a missing column only when neither is set.
  if (failure.read) return arrow_read_error(path, *failure.read);
  if (!failure.columns.empty()) return other_kind_error(path, failure.columns);
  return ArrowError{std::string(file_name) + " missing " + std::string(missing)};
}

}  // namespace tolvane
