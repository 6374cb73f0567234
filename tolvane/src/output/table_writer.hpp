#pragma once
// Writing a finished table as its CSV file and JSON file, rows in the given order.
#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/file_at.hpp"
#include "brindel/src/io_error.hpp"
#include "brindel/src/open_folder.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/output/buffered_file.hpp"
#include "tolvane/src/output/csv_writer.hpp"
#include "tolvane/src/output/json_table_writer.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

// The table's file in the folder: its stem and the extension (".csv", ".json").
brindel::FileAt table_path(const brindel::OpenFolder& folder, std::string_view stem,
                           std::string_view extension);
// The JSON writer's error carrying the failed write.
JsonError json_write_error(brindel::IoError io);
// Writes all bytes as the file's new content, put in place whole.
brindel::expected<void, brindel::IoError> write_file_bytes(const brindel::FileAt& file,
                                                           std::string_view bytes);

namespace detail {

// Writes the CSV file; the error says whether the file or a row failed (Csv) or the
// final flush or putting the file in place (IoError).
template <OutputRow Row>
brindel::expected<void, PipelineError> write_csv_file(const std::vector<Row>& rows,
                                                      const brindel::FileAt& csv_path) {
  auto writer = CsvWriter::create(csv_path);
  if (!writer) return fail(CsvFailure(std::move(writer.error())));
  for (const Row& row : rows) {
    if (auto written = writer->write_row(row); !written) {
      return fail(CsvFailure(std::move(written.error())));
    }
  }
  if (auto committed = writer->commit(); !committed) return fail(committed.error());
  return {};
}

}  // namespace detail

// Starts the file and streams JSON text into it with write(file); Io when the file cannot be
// created or put in place, Json when writing or the final flush fails.
template <class WriteJson>
Status write_json_stream(const brindel::FileAt& path, WriteJson&& write) {
  auto file = BufferedFile::create(path);
  if (!file) return fail(file.error());
  auto written = write(*file);
  if (written) written = file->flush();
  if (!written) return fail(json_write_error(written.error()));
  if (auto committed = file->commit(); !committed) return fail(committed.error());
  return {};
}

// Writes both files; Csv for a failed create or row, Io for a failed flush or JSON create,
// Json for a failed JSON write. The JSON text goes into the file as it is produced.
template <OutputRow Row>
Status write_table_outputs(const std::vector<Row>& rows, const brindel::FileAt& csv_path,
                           const brindel::FileAt& json_path) {
  if (auto csv = detail::write_csv_file(rows, csv_path); !csv) return csv;
  return write_json_stream(json_path,
                           [&](BufferedFile& file) { return write_json_table(rows, file); });
}

// Writes only the CSV file. A failed create or row is the CSV writer's error, passed on as a
// general I/O error with that error's text; a failed flush or rename is the I/O error itself.
template <OutputRow Row>
brindel::expected<void, brindel::IoError> write_table_csv(const std::vector<Row>& rows,
                                                          const brindel::FileAt& csv_path) {
  auto csv = detail::write_csv_file(rows, csv_path);
  if (csv) return {};
  if (auto* failure = std::get_if<CsvFailure>(&csv.error())) {
    return fail(brindel::IoError::general(std::get<brindel::IoError>(*failure).message));
  }
  return fail(std::move(std::get<brindel::IoError>(csv.error())));
}

// Writes only the JSON file, built whole in memory and written in one piece.
template <OutputRow Row>
brindel::expected<void, brindel::IoError> write_table_json(const std::vector<Row>& rows,
                                                           const brindel::FileAt& json_path) {
  return write_file_bytes(json_path, json_table_text(rows));
}

}  // namespace tolvane
