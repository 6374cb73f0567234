#include "mirrock/src/arrow_decode.hpp"

#include "brindel/src/utils.hpp"

namespace mirrock {
namespace {

// The column at `column` when it is of `kind` and its cell at `row` is not null.
const ColumnView* usable(const RecordBatch& batch, std::optional<size_t> column, size_t row,
                         ArrayKind kind) {
  if (!column) {
    return nullptr;
  }
  const ColumnView& view = batch.column(*column);
  return view.kind == kind && view.is_valid(row) ? &view : nullptr;
}

}  // namespace

std::optional<ArrowFileReader> open_arrow_file(const std::filesystem::path& path) {
  auto reader = ArrowFileReader::open(path);
  if (!reader) {
    return std::nullopt;
  }
  return std::move(*reader);
}

std::optional<size_t> find_column(const ArrowFileReader& reader, std::string_view name) {
  return reader.schema().find(name);
}

std::optional<int32_t> int_cell(const RecordBatch& batch, std::optional<size_t> column,
                                size_t row) {
  const ColumnView* view = usable(batch, column, row, ArrayKind::Int32);
  return view ? std::optional(view->int32_at(row)) : std::nullopt;
}

std::optional<brindel::Date> date_cell(const RecordBatch& batch, std::optional<size_t> column,
                                       size_t row) {
  const auto days = int_cell(batch, column, row);
  return days ? brindel::date_from_epoch_days(*days) : std::nullopt;
}

std::optional<std::string> text_cell(const RecordBatch& batch, std::optional<size_t> column,
                                     size_t row) {
  const ColumnView* view = usable(batch, column, row, ArrayKind::Utf8);
  return view ? std::optional(std::string(view->text_at(row))) : std::nullopt;
}

std::optional<bool> bool_cell(const RecordBatch& batch, std::optional<size_t> column, size_t row) {
  const ColumnView* view = usable(batch, column, row, ArrayKind::Bool);
  return view ? std::optional(view->bool_at(row)) : std::nullopt;
}

}  // namespace mirrock
