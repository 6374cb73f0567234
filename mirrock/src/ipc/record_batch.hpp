#pragma once
// One decoded record batch: its body bytes and one typed view per schema field.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "mirrock/src/ipc/column_view.hpp"

namespace mirrock {

class RecordBatch {
 public:
  RecordBatch() = default;
  RecordBatch(std::shared_ptr<const uint8_t[]> body, std::vector<ColumnView> columns)
      : body_(std::move(body)), columns_(std::move(columns)) {}

  // The length of the first column; 0 for a batch without columns.
  size_t num_rows() const { return columns_.empty() ? 0 : columns_.front().length; }
  size_t num_columns() const { return columns_.size(); }
  const ColumnView& column(size_t index) const { return columns_[index]; }
  std::span<const ColumnView> columns() const { return columns_; }

 private:
  // Shared so that copies of a batch keep the bytes their views point into.
  std::shared_ptr<const uint8_t[]> body_;
  std::vector<ColumnView> columns_;
};

}  // namespace mirrock
