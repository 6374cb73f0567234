#pragma once
// Rows collected column by column and written to an Arrow file one batch at a time.
#include <cstddef>
#include <filesystem>

#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace example_inputs {

class ArrowTableBuffer {
 public:
  ArrowTableBuffer(const std::filesystem::path& path, arrow_writer::Schema schema,
                   size_t batch_rows = 1 << 16);

  arrow_writer::Column& operator[](size_t column) { return batch_[column]; }
  // Call after each row's cells are appended; writes a batch once enough rows are held.
  void end_row();
  bool finish();

 private:
  void flush();

  arrow_writer::ArrowFileWriter writer_;
  arrow_writer::Batch batch_;
  size_t rows_ = 0;
  size_t batch_rows_;
};

}  // namespace example_inputs
