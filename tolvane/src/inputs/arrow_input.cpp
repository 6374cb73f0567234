#include "tolvane/src/inputs/arrow_input.hpp"

#include <string>

namespace tolvane {

Result<mirrock::ArrowFileReader> open_arrow_input(const std::filesystem::path& path) {
  auto reader = mirrock::ArrowFileReader::open(path);
  if (reader) {
    return std::move(*reader);
  }
  if (reader.error().code == mirrock::ArrowErrorCode::OpenFailed && reader.error().io) {
    return fail(*reader.error().io);
  }
  return fail(arrow_read_error(path, reader.error()));
}

PipelineError arrow_read_error(const std::filesystem::path& path,
                               const mirrock::ArrowReadError& reader_error) {
  return ArrowError{path.string() + ": " + reader_error.message};
}

std::optional<double> numeric_cell(const mirrock::RecordBatch& batch, std::optional<size_t> column,
                                   size_t row) {
  if (!column) {
    return std::nullopt;
  }
  const mirrock::ColumnView& view = batch.column(*column);
  using mirrock::ArrayKind;
  switch (view.kind) {
    case ArrayKind::Float64:
      return view.is_valid(row) ? std::optional(view.float64_at(row)) : std::nullopt;
    case ArrayKind::Int32:
      return view.is_valid(row) ? std::optional<double>(view.int32_at(row)) : std::nullopt;
    case ArrayKind::Int64:
      return view.is_valid(row) ? std::optional(static_cast<double>(view.int64_at(row)))
                                : std::nullopt;
    case ArrayKind::UInt32:
      return view.is_valid(row) ? std::optional<double>(view.uint32_at(row)) : std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace tolvane
