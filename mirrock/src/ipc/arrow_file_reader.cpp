/*
 * Opens an Arrow IPC file by checking the magic at both ends, reading the footer whose length sits
 * just before the trailing magic, and keeping the parsed schema and block list together with the
 * open descriptor. Every batch access goes through read_header, which loads a block's metadata,
 * unwraps the encapsulated message and rejects anything but an uncompressed record batch.
 * read_block then reads the body into a shared buffer and hands both to decode_record_batch, while
 * check_batch stops after the header and returns the stated row count. All reads use pread at
 * explicit offsets, so no file position is shared between calls.
 */
#include "mirrock/src/ipc/arrow_file_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "brindel/src/expected.hpp"
#include "brindel/src/regular_file.hpp"
#include "mirrock/src/ipc/batch_decoder.hpp"
#include "mirrock/src/ipc/flatbuffer.hpp"
#include "mirrock/src/ipc/footer.hpp"

namespace mirrock {
namespace {

constexpr char kMagic[] = {'A', 'R', 'R', 'O', 'W', '1'};
constexpr uint64_t kMagicSize = sizeof(kMagic);
// Leading magic plus padding, trailing footer length plus magic.
constexpr uint64_t kHeadSize = 8;
// Four bytes of footer length followed by the six magic bytes, ten in all.
constexpr uint64_t kTailSize = 4 + kMagicSize;
// The message header type that read_header requires before it treats a block as a record batch.
constexpr uint8_t kRecordBatchHeader = 3;
constexpr uint32_t kContinuation = 0xFFFFFFFFu;
// The RecordBatch table's BodyCompression member.
constexpr int kCompressionField = 3;

brindel::unexpected<ArrowReadError> invalid(std::string message) {
  return brindel::fail(ArrowReadError::invalid(std::move(message)));
}

// Reads exactly `size` bytes at `offset`.
brindel::expected<void, ArrowReadError> read_exact(int fd, uint64_t offset, uint8_t* out,
                                                   uint64_t size) {
  // pread may return fewer bytes than asked, so the loop advances the pointer, offset and
  // remaining count until every byte has arrived. An interrupted call is retried, and a zero
  // return with bytes still owed means the file is shorter than the caller expected.
  while (size > 0) {
    const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return brindel::fail(
          ArrowReadError::read_failed(std::string("read failed: ") + std::strerror(errno)));
    }
    if (got == 0) {
      return brindel::fail(ArrowReadError::read_failed("file ended early"));
    }
    out += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<uint64_t>(got);
  }
  return {};
}

// Checks both magics and returns the footer's start and length.
brindel::expected<std::pair<uint64_t, uint64_t>, ArrowReadError> locate_footer(int fd,
                                                                               uint64_t size) {
  // The smallest accepted file is 18 bytes, 8 at the head and 10 at the tail, so both reads below
  // lie inside the file.
  if (size < kHeadSize + kTailSize) {
    return invalid("file too short for an Arrow IPC file");
  }
  uint8_t head[kMagicSize];
  uint8_t tail[kTailSize];
  if (auto r = read_exact(fd, 0, head, kMagicSize); !r) {
    return brindel::fail(std::move(r.error()));
  }
  if (auto r = read_exact(fd, size - kTailSize, tail, kTailSize); !r) {
    return brindel::fail(std::move(r.error()));
  }
  if (std::memcmp(head, kMagic, kMagicSize) != 0 ||
      std::memcmp(tail + 4, kMagic, kMagicSize) != 0) {
    // The all-ones marker reads the same in either byte order, so a plain copy is enough to
    // recognise it.
    uint32_t first;
    std::memcpy(&first, head, 4);
    // What polars' and pyarrow's stream writers give: worth telling apart from damage.
    if (first == kContinuation) {
      return invalid("an Arrow IPC stream, not an IPC file (missing ARROW1 magic)");
    }
    return invalid("not an Arrow IPC file (missing ARROW1 magic)");
  }
  int32_t footer_length;
  std::memcpy(&footer_length, tail, 4);
  // The footer must fit between head and tail. For a 100-byte file that is at most 82 bytes, and a
  // length of 82 puts the footer at 100 - 10 - 82 = 8, right after the head.
  if (footer_length <= 0 || static_cast<uint64_t>(footer_length) > size - kHeadSize - kTailSize) {
    return invalid("invalid footer length");
  }
  const auto length = static_cast<uint64_t>(footer_length);
  return std::pair{size - kTailSize - length, length};
}

// The flatbuffer of an encapsulated message: after the 0xFFFFFFFF continuation marker and
// the length, or after the length alone in files of older writers.
brindel::expected<std::span<const uint8_t>, ArrowReadError> message_flatbuffer(
    std::span<const uint8_t> block) {
  if (block.size() < 4) {
    return invalid("message header too short");
  }
  uint32_t first;
  std::memcpy(&first, block.data(), 4);
  uint64_t start = 4;
  // With the marker, the length is the second word and the flatbuffer starts at byte 8.
  if (first == kContinuation) {
    if (block.size() < 8) {
      return invalid("message header too short");
    }
    std::memcpy(&first, block.data() + 4, 4);
    start = 8;
  }
  // The word is taken as signed, so any value with the top bit set counts as non-positive and is
  // rejected. For a 100-byte block with the marker, the length may be at most 92.
  const auto length = static_cast<int32_t>(first);
  if (length <= 0 || static_cast<uint64_t>(length) > block.size() - start) {
    return invalid("invalid message length");
  }
  return block.subspan(start, static_cast<uint64_t>(length));
}

struct Extent {
  uint64_t offset = 0;
  uint64_t metadata_length = 0;
  uint64_t body_length = 0;
};

// The block's message and body, checked to lie between the leading magic and the footer.
brindel::expected<Extent, ArrowReadError> block_extent(const BatchBlock& block, uint64_t data_end) {
  // The signed fields are checked before the casts, so no negative value turns into a huge
  // unsigned one.
  if (block.offset < 0 || block.metadata_length <= 0 || block.body_length < 0) {
    return invalid("invalid block in the footer");
  }
  const Extent extent{static_cast<uint64_t>(block.offset),
                      static_cast<uint64_t>(block.metadata_length),
                      static_cast<uint64_t>(block.body_length)};
  // Each subtraction runs only after the comparison before it has shown it cannot wrap. With
  // data_end 1000, offset 900 and metadata 64, the body may be at most 36 bytes.
  if (extent.offset < kHeadSize || extent.offset > data_end ||
      extent.metadata_length > data_end - extent.offset ||
      extent.body_length > data_end - extent.offset - extent.metadata_length) {
    return invalid("block lies outside the file");
  }
  return extent;
}

}  // namespace

brindel::expected<ArrowFileReader, ArrowReadError> ArrowFileReader::open(
    const std::filesystem::path& path) {
  auto opened = brindel::open_regular_file(path);
  if (!opened) {
    return brindel::fail(ArrowReadError::open_failed(std::move(opened.error())));
  }
  auto place = locate_footer(opened->get(), opened->size());
  if (!place) {
    return brindel::fail(std::move(place.error()));
  }
  // The buffer is sized from the checked footer length, which is always positive.
  std::vector<uint8_t> bytes(place->second);
  if (auto r = read_exact(opened->get(), place->first, bytes.data(), bytes.size()); !r) {
    return brindel::fail(std::move(r.error()));
  }
  auto footer = parse_footer(bytes);
  if (!footer) {
    return brindel::fail(std::move(footer.error()));
  }
  // The footer's start becomes data_end, the limit every block must end before.
  return ArrowFileReader(std::move(*opened), place->first, std::move(footer->schema),
                         std::move(footer->batches));
}

ArrowFileReader::ArrowFileReader(brindel::FileDescriptor file, uint64_t data_end,
                                 ArrowSchema schema, std::vector<BatchBlock> blocks)
    : file_(std::move(file)),
      data_end_(data_end),
      schema_(std::move(schema)),
      blocks_(std::move(blocks)) {}

brindel::expected<RecordBatch, ArrowReadError> ArrowFileReader::read_batch(size_t index) const {
  // blocks_.at throws std::out_of_range for an index not below batch_count().
  auto batch = read_block(blocks_.at(index));
  if (!batch) {
    return brindel::fail(std::move(batch.error()).within("record batch " + std::to_string(index)));
  }
  return batch;
}

brindel::expected<uint64_t, ArrowReadError> ArrowFileReader::check_batch(size_t index) const {
  std::vector<uint8_t> meta;
  // Only the metadata is read here; the body is never touched.
  auto header = read_header(blocks_.at(index), meta);
  if (!header) {
    return brindel::fail(std::move(header.error()).within("record batch " + std::to_string(index)));
  }
  // The header was checked whole: the message and its record batch table are there.
  const FbBuffer buffer(*message_flatbuffer(meta));
  // Slot 2 of the message is the record batch table, and its slot 0 is the row count, which
  // read_header has already shown is not negative.
  const int64_t length = buffer.root().table(2).i64(0, 0);
  // A schema without fields reports 0 rows whatever the message states.
  return schema_.fields.empty() ? 0 : static_cast<uint64_t>(length);
}

brindel::expected<uint64_t, ArrowReadError> ArrowFileReader::read_header(
    const BatchBlock& block, std::vector<uint8_t>& meta) const {
  auto extent = block_extent(block, data_end_);
  if (!extent) {
    return brindel::fail(std::move(extent.error()));
  }
  meta.resize(extent->metadata_length);
  if (auto r = read_exact(file_.get(), extent->offset, meta.data(), meta.size()); !r) {
    return brindel::fail(std::move(r.error()));
  }
  auto flatbuffer = message_flatbuffer(meta);
  if (!flatbuffer) {
    return brindel::fail(std::move(flatbuffer.error()));
  }
  const FbBuffer buffer(*flatbuffer);
  const FbTable message = buffer.root();
  // ok() is consulted after the read so that it covers it. The later reads are covered again
  // further down.
  if (message.u8(1, 0) != kRecordBatchHeader || !buffer.ok()) {
    return invalid("block does not hold a record batch message");
  }
  // Slot 3 of the message is the body length it states, which may not exceed what the footer gave
  // the block.
  if (message.i64(3, 0) > block.body_length) {
    return invalid("message body longer than its block");
  }
  if (message.table(2).i64(0, 0) < 0) {
    return invalid("negative record batch length");
  }
  if (message.table(2).has(kCompressionField)) {
    return brindel::fail(
        ArrowReadError::unsupported("compressed record batch bodies are not supported"));
  }
  if (!buffer.ok()) {
    return invalid("corrupt record batch metadata");
  }
  // The body follows the metadata directly.
  return extent->offset + extent->metadata_length;
}

brindel::expected<RecordBatch, ArrowReadError> ArrowFileReader::read_block(
    const BatchBlock& block) const {
  std::vector<uint8_t> meta;
  const auto body_start = read_header(block, meta);
  if (!body_start) {
    return brindel::fail(std::move(body_start.error()));
  }
  // The header was checked whole: the message and its record batch table are there.
  const FbBuffer buffer(*message_flatbuffer(meta));
  const FbTable message = buffer.root();
  const auto body_length = static_cast<uint64_t>(block.body_length);
  // The body is held by a shared pointer so that the decoded batch can keep it alive while its
  // column views point into it.
  std::shared_ptr<uint8_t[]> body(new uint8_t[body_length]);
  if (auto r = read_exact(file_.get(), *body_start, body.get(), body_length); !r) {
    return brindel::fail(std::move(r.error()));
  }
  // Slot 0 of the message is the metadata version, which decode_record_batch needs for the union
  // buffer count.
  auto batch = decode_record_batch(message.table(2), body, body_length, schema_, message.i16(0, 0));
  // Decoding reads more metadata through the same buffer, so its state is checked only after the
  // call.
  if (!buffer.ok()) {
    return invalid("corrupt record batch metadata");
  }
  return batch;
}

}  // namespace mirrock
