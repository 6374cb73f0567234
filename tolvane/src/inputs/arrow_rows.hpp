#pragma once
// The one frame of the Arrow loaders that report errors: the input opened with
// open_arrow_input, the wanted columns looked up once in its schema, and every row of every
// batch visited in file order.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brindel/src/date.hpp"
#include "mirrock/src/arrow_decode.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"

namespace tolvane {

// One row of a batch. Columns are named by their place in the list the input was opened
// with; a column missing from the schema, of another kind or null in this row gives no value.
class ArrowRow {
 public:
  ArrowRow(const mirrock::RecordBatch& batch, std::span<const std::optional<size_t>> columns,
           size_t row)
      : batch_(batch), columns_(columns), row_(row) {}

  // Text with 32-bit offsets, viewed in place: valid while the visit lasts.
  std::optional<std::string_view> text(size_t column) const {
    return mirrock::text_view_cell(batch_, columns_[column], row_);
  }
  std::optional<int32_t> int32(size_t column) const {
    return mirrock::int_cell(batch_, columns_[column], row_);
  }
  std::optional<brindel::Date> date(size_t column) const {
    return mirrock::date_cell(batch_, columns_[column], row_);
  }
  // Any numeric kind, as numeric_cell reads it.
  std::optional<double> number(size_t column) const {
    return numeric_cell(batch_, columns_[column], row_);
  }
  // Counts stored in one kind only (unsigned 32-bit dispenses, signed 64-bit contacts).
  std::optional<double> uint32(size_t column) const {
    return of_kind(column, mirrock::ArrayKind::UInt32) ? number(column) : std::nullopt;
  }
  std::optional<double> int64(size_t column) const {
    return of_kind(column, mirrock::ArrayKind::Int64) ? number(column) : std::nullopt;
  }

 private:
  bool of_kind(size_t column, mirrock::ArrayKind kind) const {
    return columns_[column] && batch_.column(*columns_[column]).kind == kind;
  }

  const mirrock::RecordBatch& batch_;
  std::span<const std::optional<size_t>> columns_;
  size_t row_;
};

class ArrowRows {
 public:
  // The errors of open_arrow_input; the names are looked up before any batch is read.
  static Result<ArrowRows> open(const std::filesystem::path& path,
                                std::initializer_list<std::string_view> names);

  // True when the schema holds the first `count` wanted columns (never for a schema without
  // fields, unless `count` is 0).
  bool has_columns(size_t count) const;

  // Calls visit(const ArrowRow&) for rows 0 up to each batch's row count, batch after batch;
  // a batch that cannot be read ends the visit with Arrow "{path}: {reader error}".
  template <class Visit>
  Status for_each(Visit&& visit) const {
    for (size_t b = 0; b < reader_.batch_count(); ++b) {
      auto batch = reader_.read_batch(b);
      if (!batch) return fail(arrow_read_error(path_, batch.error()));
      const size_t rows = mirrock::batch_row_count(*batch);
      for (size_t r = 0; r < rows; ++r) visit(ArrowRow(*batch, columns_, r));
    }
    return {};
  }

 private:
  ArrowRows(std::filesystem::path path, mirrock::ArrowFileReader reader,
            std::vector<std::optional<size_t>> columns)
      : path_(std::move(path)), reader_(std::move(reader)), columns_(std::move(columns)) {}

  std::filesystem::path path_;
  mirrock::ArrowFileReader reader_;
  std::vector<std::optional<size_t>> columns_;
};

}  // namespace tolvane
