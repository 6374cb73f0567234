#pragma once
// Opening Arrow inputs for the loaders that report errors, and reading them through their
// column tables (mirrock/src/arrow_columns.hpp).
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Arrow "{path}: column {i} ({name}) is {found}, expected {accepted}", every such column
// joined by "; ".
PipelineError other_kind_error(const std::filesystem::path& path,
                               const std::vector<mirrock::OtherKindColumn>& columns);

// An Arrow input as a loader reads it: its fixed file name, the columns it reads, and what
// the refusal of a missing column says after "{file_name} missing " (e.g. "person_id/year").
template <class Row, class Table>
struct ArrowInput {
  std::string_view file_name;
  Table columns;
  std::string_view missing;
};

// An ArrowInput whose rows are read as `Row`.
template <class Row, class Table>
constexpr ArrowInput<Row, Table> arrow_input(std::string_view file_name, const Table& columns,
                                             std::string_view missing) {
  return {file_name, columns, missing};
}

// What a failure to read `path` through its column table means for the run: Arrow
// "{file_name} missing {missing}" (no path) for a column the table needs that the schema
// lacks, else other_kind_error, else Arrow "{path}: {reader error}".
PipelineError column_read_error(const std::filesystem::path& path,
                                const mirrock::ColumnReadFailure& failure,
                                std::string_view file_name, std::string_view missing);

// Opens `path` and hands every row its table keeps to visit(const Row&), batch after batch;
// fails with column_read_error.
template <class Row, class Table, class Visit>
Status load_arrow_input(const std::filesystem::path& path, const ArrowInput<Row, Table>& input,
                        Visit&& visit) {
  auto reader = open_arrow_input(path);
  if (!reader) return fail(std::move(reader.error()));
  auto read = mirrock::read_columns<Row>(*reader, input.columns, std::forward<Visit>(visit));
  if (read) return {};
  return fail(column_read_error(path, read.error(), input.file_name, input.missing));
}

// Fails as load_arrow_input would for what shows before any row is decoded: a file that
// cannot be opened or is not an Arrow IPC file, the columns against the table (the batch
// headers telling whether the file has rows), and batches that are not record batches this
// reader decodes (compressed bodies). For an input that is read late in the run, so that its
// refusal comes before any table is written.
template <class Row, class Table>
Status check_arrow_input(const std::filesystem::path& path, const ArrowInput<Row, Table>& input) {
  auto reader = open_arrow_input(path);
  if (!reader) return fail(std::move(reader.error()));
  if (auto checked = mirrock::check_columns(*reader, input.columns); !checked) {
    return fail(column_read_error(path, checked.error(), input.file_name, input.missing));
  }
  for (size_t b = 0; b < reader->batch_count(); ++b) {
    if (auto header = reader->check_batch(b); !header) {
      return fail(arrow_read_error(path, header.error()));
    }
  }
  return {};
}

}  // namespace tolvane
