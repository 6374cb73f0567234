#pragma once
// Opening Arrow inputs without error reports, column lookup and the cell readers. Every
// accessor gives no value for a missing column, a column of another kind or a null cell.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brindel/src/date.hpp"
#include "mirrock/src/ipc/arrow_file_reader.hpp"
#include "mirrock/src/ipc/record_batch.hpp"

namespace mirrock {

// Any failure (opening or footer) gives no reader.
std::optional<ArrowFileReader> open_arrow_file(const std::filesystem::path& path);

// Position of the first schema field named exactly `name`.
std::optional<size_t> find_column(const ArrowFileReader& reader, std::string_view name);

// The length of the batch's first column; 0 without columns.
inline size_t batch_row_count(const RecordBatch& batch) {
  return batch.num_rows();
}

// The column at `column` when it is of `kind` and its cell at `row` is not null. Callers keep
// `row` below the batch's row count and `column` below its column count.
inline const ColumnView* usable_cell(const RecordBatch& batch, std::optional<size_t> column,
                                     size_t row, ArrayKind kind) {
  if (!column) return nullptr;
  const ColumnView& view = batch.column(*column);
  return view.kind == kind && view.is_valid(row) ? &view : nullptr;
}

// The accessors the loaders call per cell are inline: a national run reads about 10^8 cells.
inline std::optional<int32_t> int_cell(const RecordBatch& batch, std::optional<size_t> column,
                                       size_t row) {
  const ColumnView* view = usable_cell(batch, column, row, ArrayKind::Int32);
  return view ? std::optional(view->int32_at(row)) : std::nullopt;
}
// An Int32 cell as days since 1970-01-01; a day count outside the date range gives no value.
std::optional<brindel::Date> date_cell(const RecordBatch& batch, std::optional<size_t> column,
                                       size_t row);
// A copy of a 32-bit-offset text cell; an empty, non-null cell is an empty text.
std::optional<std::string> text_cell(const RecordBatch& batch, std::optional<size_t> column,
                                     size_t row);
// The same cell viewed in the batch, for callers that use it before the batch goes.
inline std::optional<std::string_view> text_view_cell(const RecordBatch& batch,
                                                      std::optional<size_t> column, size_t row) {
  const ColumnView* view = usable_cell(batch, column, row, ArrayKind::Utf8);
  return view ? std::optional(view->text_at(row)) : std::nullopt;
}
// A Float64, Int32 (day-count dates included), Int64 or UInt32 cell as a 64-bit float.
inline std::optional<double> numeric_cell(const RecordBatch& batch, std::optional<size_t> column,
                                          size_t row) {
  if (!column) return std::nullopt;
  const ColumnView& view = batch.column(*column);
  if (!view.is_valid(row)) return std::nullopt;
  switch (view.kind) {
    case ArrayKind::Float64:
      return view.float64_at(row);
    case ArrayKind::Int32:
      return view.int32_at(row);
    case ArrayKind::Int64:
      return static_cast<double>(view.int64_at(row));
    case ArrayKind::UInt32:
      return view.uint32_at(row);
    default:
      return std::nullopt;
  }
}
// The bit of a boolean cell.
std::optional<bool> bool_cell(const RecordBatch& batch, std::optional<size_t> column, size_t row);

}  // namespace mirrock
