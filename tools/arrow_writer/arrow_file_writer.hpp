#pragma once
// Writes Arrow IPC files (format version 5, uncompressed, little-endian) batch by batch,
// for tests and the example generator. Optionally plants one fault in a batch so tests can
// check how a reader copes with it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/arrow_writer/arrow_table.hpp"

namespace arrow_writer {

enum class Fault {
  None,
  CompressedBody,        // the batch claims a compressed body
  ColumnLengthMismatch,  // the last column is one row shorter
  BufferOutOfBounds,     // the last buffer starts past the body
  DescendingOffsets,     // the first text column's offsets go down at the end
  OffsetPastData,        // the first text column's last offset points past its data
  NegativeOffset,        // the first text column's first offset is -1
  MissingNode,           // one field node fewer than the schema needs
  ExtraBuffer,           // one buffer more than the schema needs
  ShortValidity,         // a column with nulls has an empty validity bitmap
  NotARecordBatch,       // the block holds a schema message
  BodyLongerThanBlock,   // the message claims a longer body than its block
};

class ArrowFileWriter {
 public:
  // Writes into a created or truncated file; ok() is false when it cannot be written.
  ArrowFileWriter(const std::filesystem::path& path, Schema schema);
  // Writes into memory; finish() then gives the bytes through bytes().
  explicit ArrowFileWriter(Schema schema);

  bool ok() const { return ok_; }
  // Every column must have the same length; dictionary columns take their dictionary from
  // the first batch written (later texts outside it are written as nulls).
  void write_batch(const Batch& batch, Fault fault = Fault::None);
  // Writes the footer; false when any write failed.
  bool finish();
  const std::vector<uint8_t>& bytes() const { return memory_; }

 private:
  struct Block {
    int64_t offset;
    int32_t metadata_length;
    int64_t body_length;
  };

  void put(const void* data, size_t size);
  void pad_to_8();
  void start();
  Block write_message(const std::vector<uint8_t>& metadata, const std::string& body);
  void write_dictionaries(const Batch& batch);

  Schema schema_;
  std::unique_ptr<std::ofstream> file_;
  std::vector<uint8_t> memory_;
  uint64_t position_ = 0;
  bool ok_ = true;
  bool dictionaries_written_ = false;
  // Per dictionary column: text -> index.
  std::map<size_t, std::map<std::string, int32_t>> dictionaries_;
  std::vector<Block> dictionary_blocks_;
  std::vector<Block> batch_blocks_;
};

// Whole files at once.
bool write_arrow_file(const std::filesystem::path& path, const Schema& schema,
                      const std::vector<Batch>& batches, Fault fault = Fault::None);
std::vector<uint8_t> encode_arrow_file(const Schema& schema, const std::vector<Batch>& batches,
                                       Fault fault = Fault::None);

}  // namespace arrow_writer
