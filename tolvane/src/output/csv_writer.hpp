#pragma once
// The CSV writer of the table files: comma separator, quoting only where a field needs it,
// LF after every record, the header written together with the first row.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brindel/src/expected.hpp"
#include "brindel/src/file_at.hpp"
#include "brindel/src/io_error.hpp"
#include "tolvane/src/output/buffered_file.hpp"
#include "tolvane/src/output/float_text.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

// The CSV text of one field value, rendered into scratch where needed.
inline std::string_view csv_field_text(const std::string& value, FloatTextBuffer&) {
  return value;
}
std::string_view csv_field_text(uint64_t value, FloatTextBuffer& scratch);
std::string_view csv_field_text(int32_t value, FloatTextBuffer& scratch);
inline std::string_view csv_field_text(double value, FloatTextBuffer& scratch) {
  return table_float_text(value, ExponentSign::Bare, scratch);
}
inline std::string_view csv_field_text(const std::optional<double>& value,
                                       FloatTextBuffer& scratch) {
  return value ? csv_field_text(*value, scratch) : std::string_view{};
}
inline std::string_view csv_field_text(const std::optional<std::string>& value, FloatTextBuffer&) {
  return value ? std::string_view(*value) : std::string_view{};
}

// Its errors are those of the file under it: creating it, passing bytes to it, putting it
// in place.
class CsvWriter {
 public:
  // Starts the file beside its name (BufferedFile::create).
  static brindel::expected<CsvWriter, brindel::IoError> create(const brindel::FileAt& file);

  // Appends the row's record; the first row also brings the header of the row type.
  template <OutputRow Row>
  brindel::expected<void, brindel::IoError> write_row(const Row& row);

  // Appends one record of texts as they are (no header logic).
  brindel::expected<void, brindel::IoError> write_record(std::span<const std::string> fields);

  brindel::expected<void, brindel::IoError> flush() { return file_.flush(); }
  // Flushes and puts the file in place under its name; a writer never committed leaves the
  // name as it was.
  brindel::expected<void, brindel::IoError> commit() { return file_.commit(); }

 private:
  explicit CsvWriter(BufferedFile file) : file_(std::move(file)) {}

  // Pieces of a record; after the first failure they do nothing more.
  void field(std::string_view text);
  void end_record();
  brindel::expected<void, brindel::IoError> take_status();

  BufferedFile file_;
  bool header_pending_ = true;
  bool starts_file_ = true;  // no field written yet
  std::size_t fields_in_record_ = 0;
  bool record_has_content_ = false;
  std::optional<brindel::IoError> error_;
};

template <OutputRow Row>
brindel::expected<void, brindel::IoError> CsvWriter::write_row(const Row& row) {
  if (header_pending_) {
    header_pending_ = false;
    for_each_field_name<Row>([&](std::string_view name) { field(name); });
    end_record();
  }
  FloatTextBuffer scratch;
  for_each_field(
      row, [&](std::string_view, const auto& value) { field(csv_field_text(value, scratch)); });
  end_record();
  return take_status();
}

}  // namespace tolvane
