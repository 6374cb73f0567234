/*
 * Holds the appended cells in one Batch and hands it to the file writer every batch_rows rows,
 * then resets each column; finish writes what is left before closing.
 */
#include "tools/example_inputs/arrow_table_buffer.hpp"

namespace example_inputs {

ArrowTableBuffer::ArrowTableBuffer(const std::filesystem::path& path, arrow_writer::Schema schema,
                                   size_t batch_rows)
    : writer_(path, schema), batch_(schema.size()), batch_rows_(batch_rows) {}

void ArrowTableBuffer::end_row() {
  if (++rows_ >= batch_rows_) flush();
}

void ArrowTableBuffer::flush() {
  // Without this, a row count that is an exact multiple of batch_rows would write an empty batch
  // at finish.
  if (rows_ == 0) return;
  writer_.write_batch(batch_);
  for (arrow_writer::Column& column : batch_) column = arrow_writer::Column{};
  rows_ = 0;
}

bool ArrowTableBuffer::finish() {
  flush();
  return writer_.finish();
}

}  // namespace example_inputs
