#pragma once
// Opening Arrow inputs for the loaders that report errors, and reading them through their
// column tables (mirrock/src/arrow_columns.hpp).
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "mirrock/src/arrow_columns.hpp"
#include "mirrock/src/ipc/arrow_file_reader.hpp"
#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// Io when the file cannot be opened; Arrow "{path}: {reader error}" when it is not a
// readable Arrow IPC file.
Result<mirrock::ArrowFileReader> open_arrow_input(const std::filesystem::path& path);

// Arrow "{path}: {reader error}", for a batch that cannot be read.
PipelineError arrow_read_error(const std::filesystem::path& path,
                               const mirrock::ArrowReadError& reader_error);

// Arrow "{path}: column {i} ({name}) is {found}, expected {accepted}".
PipelineError other_kind_error(const std::filesystem::path& path,
                               const mirrock::OtherKindColumn& column);

// Opens `path` and hands every row its table keeps to visit(const Row&), batch after batch.
// A column the table needs that the schema lacks gives Arrow `missing_columns` (no path); a
// column of another kind gives other_kind_error; a batch that cannot be read gives Arrow
// "{path}: {reader error}".
template <class Row, class Table, class Visit>
Status load_arrow_input(const std::filesystem::path& path, const Table& table,
                        std::string_view missing_columns, Visit&& visit) {
  auto reader = open_arrow_input(path);
  if (!reader) return fail(std::move(reader.error()));
  auto read = mirrock::read_columns<Row>(*reader, table, std::forward<Visit>(visit));
  if (read) return {};
  if (read.error().read) return fail(arrow_read_error(path, *read.error().read));
  if (read.error().column) return fail(other_kind_error(path, *read.error().column));
  return fail(ArrowError{std::string(missing_columns)});
}

// other_kind_error for the first column of `table` that the file at `path` holds in another
// kind. A file that cannot be opened as Arrow passes: its loader reports that where it runs.
template <class Table>
Status check_arrow_input_kinds(const std::filesystem::path& path, const Table& table) {
  const auto reader = mirrock::ArrowFileReader::open(path);
  if (!reader) return {};
  if (const auto other = mirrock::find_other_kind(reader->schema(), table)) {
    return fail(other_kind_error(path, *other));
  }
  return {};
}

}  // namespace tolvane
