// Feeds arbitrary bytes to the Arrow IPC file reader as a file and reads every cell of every
// batch it accepts through every accessor. A batch whose header check fails must not read,
// and one that reads has the row count its header check gave: the early check of late
// inputs may refuse nothing that the reader would have read, nor count rows it would not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "mirrock/src/arrow_decode.hpp"

namespace {

void read_everything(const mirrock::ArrowFileReader& reader) {
  for (size_t b = 0; b < reader.batch_count(); ++b) {
    const auto header = reader.check_batch(b);
    auto batch = reader.read_batch(b);
    if (batch && !header) __builtin_trap();
    if (!batch) continue;
    if (*header != mirrock::batch_row_count(*batch)) __builtin_trap();
    for (size_t c = 0; c < batch->num_columns(); ++c) {
      for (size_t row = 0; row < batch->num_rows(); ++row) {
        (void)mirrock::int_cell(*batch, c, row);
        (void)mirrock::text_cell(*batch, c, row);
        (void)mirrock::bool_cell(*batch, c, row);
        (void)mirrock::date_cell(*batch, c, row);
        const mirrock::ColumnView& view = batch->column(c);
        if (view.kind == mirrock::ArrayKind::Float64 && view.is_valid(row)) {
          (void)view.float64_at(row);
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("arrow_input", 0);
  if (fd < 0) return 0;
  if (size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size)) {
    auto reader = mirrock::ArrowFileReader::open("/proc/self/fd/" + std::to_string(fd));
    if (reader) read_everything(*reader);
  }
  ::close(fd);
  return 0;
}
