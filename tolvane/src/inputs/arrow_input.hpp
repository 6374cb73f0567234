#pragma once
// Opening Arrow inputs for the loaders that report errors, and their numeric cells.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "mirrock/src/ipc/arrow_file_reader.hpp"
#include "mirrock/src/ipc/record_batch.hpp"
#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// Io when the file cannot be opened; Arrow "{path}: {reader error}" when it is not a
// readable Arrow IPC file.
Result<mirrock::ArrowFileReader> open_arrow_input(const std::filesystem::path& path);

// Arrow "{path}: {reader error}", for a batch that cannot be read.
PipelineError arrow_read_error(const std::filesystem::path& path,
                               const mirrock::ArrowReadError& reader_error);

// A Float64, Int32 (day-count dates included), Int64 or UInt32 cell as a 64-bit float.
// Callers keep `row` below the batch's row count and `column` below its column count.
// Inline, like the input library's cell accessors: the loaders call it per cell.
inline std::optional<double> numeric_cell(const mirrock::RecordBatch& batch,
                                          std::optional<size_t> column, size_t row) {
  if (!column) return std::nullopt;
  const mirrock::ColumnView& view = batch.column(*column);
  if (!view.is_valid(row)) return std::nullopt;
  switch (view.kind) {
    case mirrock::ArrayKind::Float64:
      return view.float64_at(row);
    case mirrock::ArrayKind::Int32:
      return view.int32_at(row);
    case mirrock::ArrayKind::Int64:
      return static_cast<double>(view.int64_at(row));
    case mirrock::ArrayKind::UInt32:
      return view.uint32_at(row);
    default:
      return std::nullopt;
  }
}

}  // namespace tolvane
