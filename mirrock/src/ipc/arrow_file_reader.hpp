#pragma once
// Reader of the Arrow IPC file format: checks the magic at both ends, reads the footer
// (schema and record-batch blocks) when opened, and decodes one record batch per call.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/regular_file.hpp"
#include "mirrock/src/ipc/arrow_read_error.hpp"
#include "mirrock/src/ipc/arrow_schema.hpp"
#include "mirrock/src/ipc/record_batch.hpp"

namespace mirrock {

// Where a record batch lies in the file.
struct BatchBlock {
  int64_t offset = 0;
  int32_t metadata_length = 0;
  int64_t body_length = 0;
};

class ArrowFileReader {
 public:
  static brindel::expected<ArrowFileReader, ArrowReadError> open(const std::filesystem::path& path);

  const ArrowSchema& schema() const { return schema_; }
  size_t batch_count() const { return blocks_.size(); }
  // Decodes the batch at `index` (< batch_count()), or says why it cannot be read; the
  // message starts with "record batch {index}: ".
  brindel::expected<RecordBatch, ArrowReadError> read_batch(size_t index) const;
  // Reads only the message of the batch at `index` and fails as read_batch would for what it
  // shows: not a record batch, a body longer than its block, compressed bodies, a negative
  // length. Gives the batch's row count as its message states it (0 without fields), which
  // read_batch holds every column to.
  brindel::expected<uint64_t, ArrowReadError> check_batch(size_t index) const;

 private:
  ArrowFileReader(brindel::FileDescriptor file, uint64_t data_end, ArrowSchema schema,
                  std::vector<BatchBlock> blocks);
  brindel::expected<RecordBatch, ArrowReadError> read_block(const BatchBlock& block) const;
  // Reads the block's message into `meta` and checks it; gives where the body starts.
  brindel::expected<uint64_t, ArrowReadError> read_header(const BatchBlock& block,
                                                          std::vector<uint8_t>& meta) const;

  brindel::FileDescriptor file_;
  // Batches must end before the footer starts.
  uint64_t data_end_ = 0;
  ArrowSchema schema_;
  std::vector<BatchBlock> blocks_;
};

}  // namespace mirrock
