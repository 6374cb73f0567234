/*
 * Writes an Arrow IPC file as a stream of framed messages: the magic, a schema message, then (on
 * the first batch) one dictionary message per dictionary column, then one record batch message per
 * batch. `finish` writes a footer that repeats the schema and lists every message's position.
 * `put` sends bytes either to the file or to `memory_`, and `position_` counts them so each
 * `Block` records where its message began. A fault is planted by editing the encoded body's nodes,
 * buffers or bytes after encoding and before its header is built, so the header describes the
 * edited body.
 */
#include "tools/arrow_writer/arrow_file_writer.hpp"

#include <cstring>

#include "tools/arrow_writer/body_encoder.hpp"
#include "tools/arrow_writer/flatbuffer_builder.hpp"
#include "tools/arrow_writer/schema_encoder.hpp"

namespace arrow_writer {
namespace {

// Arrow's MetadataVersion enum gives V5 the value 4; the MessageHeader union numbers Schema,
// DictionaryBatch and RecordBatch 1, 2 and 3.
constexpr int16_t kVersionV5 = 4;
constexpr uint8_t kSchemaHeader = 1;
constexpr uint8_t kDictionaryHeader = 2;
constexpr uint8_t kRecordBatchHeader = 3;

// Lays out each Span as two 8-byte fields in host byte order, matching the 16-byte FieldNode and
// Buffer structs that the record batch vectors hold.
std::string spans(const std::vector<EncodedBody::Span>& items) {
  std::string out;
  for (const auto& item : items) {
    out.append(reinterpret_cast<const char*>(&item.first), 8);
    out.append(reinterpret_cast<const char*>(&item.second), 8);
  }
  return out;
}

// Overwrites the 32-bit offset at position `index` of buffer number `buffer`, at the buffer's
// start plus 4 * index; `index` must be within that buffer's entries.
void set_offset(EncodedBody& body, int64_t buffer, int64_t index, int32_t value) {
  const auto at = static_cast<size_t>(body.buffers[static_cast<size_t>(buffer)].first + 4 * index);
  std::memcpy(body.bytes.data() + at, &value, 4);
}

int32_t get_offset(const EncodedBody& body, int64_t buffer, int64_t index) {
  int32_t value;
  const auto at = static_cast<size_t>(body.buffers[static_cast<size_t>(buffer)].first + 4 * index);
  std::memcpy(&value, body.bytes.data() + at, 4);
  return value;
}

// Plants a fault in the nodes, buffers or bytes of an encoded batch.
void plant(EncodedBody& body, Fault fault) {
  // The offsets of the first 32-bit text column have rows + 1 entries; when there is no such
  // column, `text` is -1 and the offset faults do nothing.
  const int64_t text = body.first_text_offsets;
  const int64_t rows = body.first_text_rows;
  switch (fault) {
    case Fault::ColumnLengthMismatch:
      body.nodes.back().first -= 1;
      break;
    case Fault::BufferOutOfBounds:
      body.buffers.back().first = static_cast<int64_t>(body.bytes.size()) + 8;
      break;
    case Fault::DescendingOffsets:
      // For offsets [0, 3, 5] with rows = 2, entry 1 becomes 5 + 1 = 6, giving [0, 6, 5].
      if (text >= 0) set_offset(body, text, rows - 1, get_offset(body, text, rows) + 1);
      break;
    case Fault::OffsetPastData:
      if (text >= 0) set_offset(body, text, rows, get_offset(body, text, rows) + 1000);
      break;
    case Fault::NegativeOffset:
      if (text >= 0) set_offset(body, text, 0, -1);
      break;
    case Fault::MissingNode:
      body.nodes.pop_back();
      break;
    case Fault::ExtraBuffer:
      body.buffers.push_back({0, 0});
      break;
    case Fault::ShortValidity:
      if (body.first_null_validity >= 0) {
        body.buffers[static_cast<size_t>(body.first_null_validity)].second = 0;
      }
      break;
    default:
      break;
  }
}

// RecordBatch table slots: 0 length, 1 field nodes, 2 buffers, 3 compression, 4 variadic buffer
// counts.
FbRef record_batch_table(const EncodedBody& body, int64_t rows, Fault fault) {
  FbRef batch = fb_table();
  fb_scalar<int64_t>(batch, 0, rows);
  fb_child(batch, 1, fb_raw_vector(spans(body.nodes), body.nodes.size()));
  fb_child(batch, 2, fb_raw_vector(spans(body.buffers), body.buffers.size()));
  // The variadic counts vector is left out when the batch has no view columns.
  if (!body.variadic_counts.empty()) {
    std::string counts;
    for (const int64_t count : body.variadic_counts) {
      counts.append(reinterpret_cast<const char*>(&count), sizeof(count));
    }
    fb_child(batch, 4, fb_raw_vector(counts, body.variadic_counts.size()));
  }
  if (fault == Fault::CompressedBody) {
    FbRef compression = fb_table();
    // Codec 0 is written while the body stays uncompressed, so the header and the bytes disagree.
    fb_scalar<int8_t>(compression, 0, 0);
    fb_child(batch, 3, compression);
  }
  return batch;
}

// Message table slots: 0 version, 1 header type, 2 header table, 3 body length.
std::vector<uint8_t> message(uint8_t header_type, FbRef header, int64_t body_length) {
  FbRef out = fb_table();
  fb_scalar<int16_t>(out, 0, kVersionV5);
  fb_scalar<uint8_t>(out, 1, header_type);
  fb_child(out, 2, std::move(header));
  fb_scalar<int64_t>(out, 3, body_length);
  return fb_finish(out);
}

}  // namespace

ArrowFileWriter::ArrowFileWriter(const std::filesystem::path& path, Schema schema)
    : schema_(std::move(schema)),
      file_(std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc)) {
  // A stream that failed to open leaves `ok_` false, but writes still go through the stream, so
  // `finish` also returns false.
  ok_ = file_->good();
  // The magic and schema message are written here, so every batch and dictionary message follows
  // them.
  start();
}

ArrowFileWriter::ArrowFileWriter(Schema schema) : schema_(std::move(schema)) {
  start();
}

// `position_` advances even when a file write fails, so block offsets stay consistent with what
// was meant to be written.
void ArrowFileWriter::put(const void* data, size_t size) {
  if (file_) {
    file_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  } else {
    const auto* bytes = static_cast<const uint8_t*>(data);
    memory_.insert(memory_.end(), bytes, bytes + size);
  }
  position_ += size;
}

void ArrowFileWriter::pad_to_8() {
  static constexpr char kZeros[8] = {};
  // For example, at position 13 this writes (8 - 5) % 8 = 3 zero bytes; at 16 it writes none.
  put(kZeros, (8 - position_ % 8) % 8);
}

void ArrowFileWriter::start() {
  // Eight bytes: the six-byte magic plus two zero bytes, so the first message starts on an 8-byte
  // boundary.
  put("ARROW1\0\0", 8);
  write_message(message(kSchemaHeader, encode_schema(schema_), 0), "");
}

ArrowFileWriter::Block ArrowFileWriter::write_message(const std::vector<uint8_t>& metadata,
                                                      const std::string& body) {
  // The block is taken before writing: the offset is the message start, and the metadata length
  // counts the 4-byte continuation marker and 4-byte length prefix. `fb_finish` pads metadata to
  // 8, so the body also starts 8-aligned.
  const Block block{static_cast<int64_t>(position_), static_cast<int32_t>(8 + metadata.size()),
                    static_cast<int64_t>(body.size())};
  const uint32_t continuation = 0xFFFFFFFFu;
  const auto length = static_cast<int32_t>(metadata.size());
  put(&continuation, 4);
  put(&length, 4);
  put(metadata.data(), metadata.size());
  put(body.data(), body.size());
  pad_to_8();
  return block;
}

void ArrowFileWriter::write_dictionaries(const Batch& batch) {
  // Dictionaries are built once, from whichever batch is written first; later batches only look
  // texts up.
  dictionaries_written_ = true;
  for (size_t i = 0; i < schema_.size(); ++i) {
    if (schema_[i].type != Type::DictionaryUtf8) continue;
    auto& dictionary = dictionaries_[i];
    std::vector<std::optional<std::string>> values;
    for (const auto& cell : batch[i].texts) {
      // `emplace` fails for a text already seen, so each distinct non-null text is kept once,
      // indexed by first appearance: ["b", "a", null, "b"] gives b -> 0, a -> 1 and values [b, a].
      if (cell && dictionary.emplace(*cell, static_cast<int32_t>(values.size())).second) {
        values.push_back(cell);
      }
    }
    const Schema value_schema{{"values", Type::Utf8}};
    // The dictionary values go out as a one-column Utf8 batch; `encode_body` gets no dictionaries
    // because that schema has none.
    const EncodedBody body = encode_body(value_schema, {texts(values)}, {});
    FbRef header = fb_table();
    // The dictionary id written is the column's position in the schema.
    fb_scalar<int64_t>(header, 0, static_cast<int64_t>(i));
    fb_child(header, 1, record_batch_table(body, static_cast<int64_t>(values.size()), Fault::None));
    const auto body_length = static_cast<int64_t>(body.bytes.size());
    dictionary_blocks_.push_back(
        write_message(message(kDictionaryHeader, header, body_length), body.bytes));
  }
}

void ArrowFileWriter::write_batch(const Batch& batch, Fault fault) {
  if (!dictionaries_written_) write_dictionaries(batch);
  EncodedBody body = encode_body(schema_, batch, dictionaries_);
  plant(body, fault);
  // The row count comes from the first column's length; an empty batch gives 0.
  const int64_t rows = batch.empty() ? 0 : static_cast<int64_t>(batch.front().length());
  const auto body_length = static_cast<int64_t>(body.bytes.size());
  // With NotARecordBatch, the header type says Schema while the header table is still a record
  // batch.
  const uint8_t header_type = fault == Fault::NotARecordBatch ? kSchemaHeader : kRecordBatchHeader;
  // With BodyLongerThanBlock, the message claims 64 bytes more body than is written, while the
  // block keeps the real length.
  const int64_t claimed = body_length + (fault == Fault::BodyLongerThanBlock ? 64 : 0);
  batch_blocks_.push_back(write_message(
      message(header_type, record_batch_table(body, rows, fault), claimed), body.bytes));
}

bool ArrowFileWriter::finish() {
  // Each Block becomes the 24-byte footer struct: 8-byte offset, 4-byte metadata length, 4 bytes
  // of padding, 8-byte body length.
  auto blocks = [](const std::vector<Block>& items) {
    std::string out;
    for (const Block& b : items) {
      const int32_t padding = 0;
      out.append(reinterpret_cast<const char*>(&b.offset), 8);
      out.append(reinterpret_cast<const char*>(&b.metadata_length), 4);
      out.append(reinterpret_cast<const char*>(&padding), 4);
      out.append(reinterpret_cast<const char*>(&b.body_length), 8);
    }
    return fb_raw_vector(out, items.size());
  };
  FbRef footer = fb_table();
  // Footer slots: 0 version, 1 schema, 2 dictionary blocks, 3 record batch blocks.
  fb_scalar<int16_t>(footer, 0, kVersionV5);
  fb_child(footer, 1, encode_schema(schema_));
  fb_child(footer, 2, blocks(dictionary_blocks_));
  fb_child(footer, 3, blocks(batch_blocks_));
  const std::vector<uint8_t> bytes = fb_finish(footer);
  const auto length = static_cast<int32_t>(bytes.size());
  put(bytes.data(), bytes.size());
  // The footer is followed by its 32-bit length and the six-byte magic, so a reader can find the
  // footer from the end of the file.
  put(&length, 4);
  put("ARROW1", 6);
  if (file_) {
    file_->flush();
    // Stream errors are read only after the flush, so failures in buffered writes are counted.
    ok_ = ok_ && file_->good();
    file_->close();
  }
  return ok_;
}

bool write_arrow_file(const std::filesystem::path& path, const Schema& schema,
                      const std::vector<Batch>& batches, Fault fault) {
  ArrowFileWriter writer(path, schema);
  // The same fault is planted in every batch.
  for (const Batch& batch : batches) writer.write_batch(batch, fault);
  return writer.finish();
}

std::vector<uint8_t> encode_arrow_file(const Schema& schema, const std::vector<Batch>& batches,
                                       Fault fault) {
  ArrowFileWriter writer(schema);
  for (const Batch& batch : batches) writer.write_batch(batch, fault);
  // For a writer in memory, `ok_` never turns false, so the result of `finish` can be ignored.
  writer.finish();
  return writer.bytes();
}

}  // namespace arrow_writer
