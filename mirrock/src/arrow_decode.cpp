#include "mirrock/src/arrow_decode.hpp"

#include "brindel/src/utils.hpp"

namespace mirrock {

// Out-of-line wrappers over the inline accessors and the file reader; each passes on a no-value
// result instead of an error report, so a caller cannot tell which check failed.
std::optional<ArrowFileReader> open_arrow_file(const std::filesystem::path& path) {
  auto reader = ArrowFileReader::open(path);
  if (!reader) {
    return std::nullopt;
  }
  // The reader is moved out of the result; the reason for a failed open is dropped.
  return std::move(*reader);
}

std::optional<size_t> find_column(const ArrowFileReader& reader, std::string_view name) {
  return reader.schema().find(name);
}

std::optional<brindel::Date> date_cell(const RecordBatch& batch, std::optional<size_t> column,
                                       size_t row) {
  const auto days = int_cell(batch, column, row);
  // Builds on int_cell, so a missing column, a column of another kind or a null cell gives no date
  // before any conversion is tried.
  return days ? brindel::date_from_epoch_days(*days) : std::nullopt;
}

std::optional<std::string> text_cell(const RecordBatch& batch, std::optional<size_t> column,
                                     size_t row) {
  const auto text = text_view_cell(batch, column, row);
  // The view is copied into an owned string, so the result stays valid after the batch is gone.
  return text ? std::optional(std::string(*text)) : std::nullopt;
}

std::optional<bool> bool_cell(const RecordBatch& batch, std::optional<size_t> column, size_t row) {
  const ColumnView* view = usable_cell(batch, column, row, ArrayKind::Bool);
  return view ? std::optional(view->bool_at(row)) : std::nullopt;
}

}  // namespace mirrock
