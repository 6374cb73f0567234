#pragma once
// Reader of the Arrow IPC file format: checks the magic at both ends, reads the footer
// (schema and record-batch blocks) when opened, and decodes one record batch per call.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "mirrock/src/ipc/reader_result.hpp"

#include "brindel/src/io_error.hpp"
#include "mirrock/src/ipc/arrow_schema.hpp"
#include "mirrock/src/ipc/record_batch.hpp"

namespace mirrock {

// Why a file could not be opened: an operating-system error, or a file that is not
// a readable Arrow IPC file (`message` then says why).
struct ArrowOpenError {
  std::optional<brindel::IoError> io;
  std::string message;
};

// Where a record batch lies in the file.
struct BatchBlock {
  int64_t offset = 0;
  int32_t metadata_length = 0;
  int64_t body_length = 0;
};

class ArrowFileReader {
 public:
  static Expected<ArrowFileReader, ArrowOpenError> open(const std::filesystem::path& path);

  ArrowFileReader(ArrowFileReader&& other) noexcept;
  ArrowFileReader& operator=(ArrowFileReader&& other) noexcept;
  ArrowFileReader(const ArrowFileReader&) = delete;
  ArrowFileReader& operator=(const ArrowFileReader&) = delete;
  ~ArrowFileReader();

  const ArrowSchema& schema() const { return schema_; }
  size_t batch_count() const { return blocks_.size(); }
  // Decodes the batch at `index` (< batch_count()), or says why it cannot be read.
  Expected<RecordBatch, std::string> read_batch(size_t index) const;

 private:
  ArrowFileReader(int fd, uint64_t data_end, ArrowSchema schema, std::vector<BatchBlock> blocks);
  Expected<RecordBatch, std::string> read_block(const BatchBlock& block) const;

  int fd_ = -1;
  // Batches must end before the footer starts.
  uint64_t data_end_ = 0;
  ArrowSchema schema_;
  std::vector<BatchBlock> blocks_;
};

}  // namespace mirrock
