/*
 * Decodes one record batch message against the schema. A BatchWalk hands out field nodes and
 * buffers from the message in schema order: each top-level column takes its node and then its
 * validity and value buffers. Columns of types the tool does not decode are walked over, children
 * included, so later columns still find their own nodes and buffers. Buffers are checked to lie in
 * the body and to be long enough for their rows, text offsets must ascend within the data, and
 * non-null text cells must be UTF-8. The batch fails unless every column matches the batch length
 * and every node and buffer was consumed.
 */
#include "mirrock/src/ipc/batch_decoder.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/utf8.hpp"

namespace mirrock {
namespace {

// A field node is two int64 values, length at byte 0 and null count at byte 8.
constexpr uint64_t kNodeSize = 16;
// A buffer entry is likewise two int64 values, offset then length.
constexpr uint64_t kBufferSize = 16;
constexpr int16_t kMetadataV5 = 4;
// Every array but the Null kind needs at least a bit per row; beyond this many rows a batch
// must be backed by its body, so a hostile length cannot make readers loop for ages.
constexpr uint64_t kRowsWithoutBody = uint64_t{1} << 20;

struct Node {
  uint64_t length = 0;
  uint64_t null_count = 0;
};

struct Buffer {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Hands out the field nodes and buffers of the batch in the order the columns use them.
class BatchWalk {
 public:
  // Slot 1 of the header holds the nodes, slot 2 the buffers and slot 4 the variadic buffer
  // counts, each count 8 bytes.
  BatchWalk(const FbTable& header, uint64_t body_length, int16_t version)
      : nodes_(header.vector(1, kNodeSize)),
        buffers_(header.vector(2, kBufferSize)),
        variadic_(header.vector(4, 8)),
        body_length_(body_length),
        version_(version) {}

  // Holds the first failure's text, since fail never overwrites it.
  std::string error;

  // Writers disagree on the null count of a null-type array (its length, 0, or unset), and
  // every cell is null whatever it says, so for such a field it is not checked.
  bool node(Node& out, const ArrowField& field) {
    if (next_node_ >= nodes_.size()) {
      return fail("fewer field nodes than the schema needs");
    }
    const auto length = nodes_.field<int64_t>(next_node_, 0);
    const auto nulls = nodes_.field<int64_t>(next_node_, 8);
    ++next_node_;
    // A null-kind field's null count is set to its length. A dictionary-encoded null field has
    // kind Other and is checked normally.
    if (field.kind() == ArrayKind::Null && length >= 0) {
      out = Node{static_cast<uint64_t>(length), static_cast<uint64_t>(length)};
      return true;
    }
    if (length < 0 || nulls < 0 || nulls > length) {
      return fail("invalid field node length or null count");
    }
    out = Node{static_cast<uint64_t>(length), static_cast<uint64_t>(nulls)};
    return true;
  }

  bool buffer(Buffer& out) {
    if (next_buffer_ >= buffers_.size()) {
      return fail("fewer buffers than the schema needs");
    }
    const auto offset = buffers_.field<int64_t>(next_buffer_, 0);
    const auto length = buffers_.field<int64_t>(next_buffer_, 8);
    ++next_buffer_;
    // The length is compared with the room left after the offset, so the sum never overflows. With
    // a 64-byte body, offset 60 and length 4 pass, while length 5 fails.
    if (offset < 0 || length < 0 || static_cast<uint64_t>(offset) > body_length_ ||
        static_cast<uint64_t>(length) > body_length_ - static_cast<uint64_t>(offset)) {
      return fail("buffer outside the batch body");
    }
    out = Buffer{static_cast<uint64_t>(offset), static_cast<uint64_t>(length)};
    return true;
  }

  bool skip_buffers(uint64_t count) {
    Buffer ignored;
    for (uint64_t i = 0; i < count; ++i) {
      if (!buffer(ignored)) {
        return false;
      }
    }
    return true;
  }

  bool variadic_count(uint64_t& out) {
    // Each view-typed column consumes the next count in order.
    if (next_variadic_ >= variadic_.size() || variadic_.field<int64_t>(next_variadic_, 0) < 0) {
      return fail("missing variadic buffer count");
    }
    out = static_cast<uint64_t>(variadic_.field<int64_t>(next_variadic_++, 0));
    return true;
  }

  bool all_used() {
    // Nodes or buffers left over are as much an error as too few.
    if (next_node_ != nodes_.size() || next_buffer_ != buffers_.size()) {
      return fail("field nodes or buffers do not match the schema");
    }
    return true;
  }

  bool fail(std::string text) {
    if (error.empty()) {
      error = std::move(text);
    }
    return false;
  }

  int16_t version() const { return version_; }

 private:
  FbVector nodes_;
  FbVector buffers_;
  FbVector variadic_;
  uint64_t body_length_;
  int16_t version_;
  uint64_t next_node_ = 0;
  uint64_t next_buffer_ = 0;
  uint64_t next_variadic_ = 0;
};

// How many buffers an array of this type has in the IPC layout, not counting children.
bool own_buffer_count(const ArrowField& field, BatchWalk& walk, uint64_t& count) {
  if (field.dictionary_encoded) {
    // Validity plus indices; the dictionary values are not in the batch's buffers.
    count = 2;
    return true;
  }
  switch (field.type) {
    case TypeId::Null:
    case TypeId::RunEndEncoded:
      count = 0;
      return true;
    case TypeId::Struct:
    case TypeId::FixedSizeList:
      count = 1;
      return true;
    case TypeId::Binary:
    case TypeId::Utf8:
    case TypeId::LargeBinary:
    case TypeId::LargeUtf8:
    case TypeId::ListView:
    case TypeId::LargeListView:
      count = 3;
      return true;
    case TypeId::BinaryView:
    case TypeId::Utf8View:
      if (!walk.variadic_count(count)) {
        return false;
      }
      count += 2;
      return true;
    case TypeId::Union:
      // Dense mode (1) has one more buffer than sparse, and metadata versions below kMetadataV5
      // add one more.
      count = (field.union_mode == 1 ? 2 : 1) + (walk.version() < kMetadataV5 ? 1 : 0);
      return true;
    default:
      // The default is validity plus one data buffer, as for Int or List.
      count = 2;
      return true;
  }
}

// Declared ahead because skip_rest and skip_array call each other for nested children.
bool skip_array(const ArrowField& field, BatchWalk& walk);

// Consumes the buffers and children of a column the tool does not decode, once its node
// has been taken.
bool skip_rest(const ArrowField& field, BatchWalk& walk) {
  uint64_t buffers = 0;
  if (!own_buffer_count(field, walk, buffers) || !walk.skip_buffers(buffers)) {
    return false;
  }
  // A dictionary-encoded field's children are not walked.
  if (field.dictionary_encoded) {
    return true;
  }
  for (const ArrowField& child : field.children) {
    if (!skip_array(child, walk)) {
      return false;
    }
  }
  return true;
}

bool skip_array(const ArrowField& field, BatchWalk& walk) {
  Node node;
  return walk.node(node, field) && skip_rest(field, walk);
}

struct ColumnBuffers {
  const uint8_t* body = nullptr;
  Node node;
};

const uint8_t* at(const uint8_t* body, const Buffer& buffer) {
  // A zero-length buffer yields nullptr rather than a pointer into the body.
  return buffer.length == 0 ? nullptr : body + buffer.offset;
}

bool read_validity(const ColumnBuffers& in, BatchWalk& walk, ColumnView& out) {
  Buffer validity;
  // The validity buffer is always consumed to keep the walk aligned, but it is kept only when the
  // column has nulls.
  if (!walk.buffer(validity)) {
    return false;
  }
  if (in.node.null_count == 0) {
    return true;
  }
  // Each row needs one bit, so 10 rows need (10 + 7) / 8 = 2 bytes.
  if (validity.length < (in.node.length + 7) / 8) {
    return walk.fail("validity bitmap shorter than the column");
  }
  out.validity = at(in.body, validity);
  return true;
}

bool read_fixed(const ColumnBuffers& in, uint64_t width, BatchWalk& walk, ColumnView& out) {
  Buffer values;
  if (!walk.buffer(values)) {
    return false;
  }
  // Dividing avoids overflow in length times width. With 4-byte values and 10 rows, 39 bytes give
  // 39 / 4 = 9 < 10 and fail.
  if (values.length / width < in.node.length) {
    return walk.fail("value buffer shorter than the column");
  }
  out.values = at(in.body, values);
  return true;
}

bool read_bits(const ColumnBuffers& in, BatchWalk& walk, ColumnView& out) {
  Buffer values;
  if (!walk.buffer(values)) {
    return false;
  }
  if (values.length < (in.node.length + 7) / 8) {
    return walk.fail("boolean buffer shorter than the column");
  }
  out.values = at(in.body, values);
  return true;
}

int32_t offset_at(const uint8_t* offsets, uint64_t index) {
  int32_t value;
  // Copying avoids an unaligned read, since buffer offsets come from the file.
  std::memcpy(&value, offsets + index * 4, 4);
  return value;
}

bool read_text(const ColumnBuffers& in, BatchWalk& walk, ColumnView& out) {
  Buffer offsets;
  Buffer data;
  if (!walk.buffer(offsets) || !walk.buffer(data)) {
    return false;
  }
  out.values = at(in.body, data);
  if (in.node.length == 0) {
    return true;
  }
  // n rows need n + 1 offsets.
  if (offsets.length / 4 < in.node.length + 1) {
    return walk.fail("text offsets shorter than the column");
  }
  const uint8_t* base = at(in.body, offsets);
  int32_t previous = offset_at(base, 0);
  if (previous < 0) {
    return walk.fail("negative text offset");
  }
  // The first offset is not negative and each later one is at least its predecessor, so checking
  // only the last against the data length keeps every cell inside it. Offsets 0, 3, 3, 7 over 7
  // bytes give three cells, the middle one empty.
  for (uint64_t i = 1; i <= in.node.length; ++i) {
    const int32_t next = offset_at(base, i);
    if (next < previous) {
      return walk.fail("text offsets are not ascending");
    }
    previous = next;
  }
  if (static_cast<uint64_t>(previous) > data.length) {
    return walk.fail("text offsets point past the text data");
  }
  out.offsets = base;
  return true;
}

bool read_values(const ColumnBuffers& in, ArrayKind kind, BatchWalk& walk, ColumnView& out) {
  switch (kind) {
    case ArrayKind::Utf8:
      return read_text(in, walk, out);
    case ArrayKind::Int32:
    case ArrayKind::UInt32:
      return read_fixed(in, 4, walk, out);
    case ArrayKind::Int64:
    case ArrayKind::Float64:
      return read_fixed(in, 8, walk, out);
    case ArrayKind::Bool:
      return read_bits(in, walk, out);
    case ArrayKind::Null:
    case ArrayKind::Other:
      break;
  }
  // Null and Other never reach here, because read_column handles them before calling.
  return false;
}

bool read_column(const ArrowField& field, const uint8_t* body, BatchWalk& walk, ColumnView& out) {
  ColumnBuffers in{body, {}};
  if (!walk.node(in.node, field)) {
    return false;
  }
  // The length is recorded before skipping, so columns of undecoded types are still checked
  // against the batch length.
  out.length = in.node.length;
  const ArrayKind kind = field.kind();
  if (kind == ArrayKind::Other) {
    return skip_rest(field, walk);
  }
  out.kind = kind;
  if (kind == ArrayKind::Null) {
    return true;  // no buffers
  }
  return read_validity(in, walk, out) && read_values(in, kind, walk, out);
}

// The first non-null cell of a checked text column that is not well-formed UTF-8. The cells
// are contiguous, so one pass over all their bytes settles ASCII-only columns; otherwise a
// cell is sound when the whole text is and neither of its ends cuts a sequence.
std::optional<size_t> first_invalid_text(const ColumnView& column) {
  if (column.length == 0) {
    return std::nullopt;
  }
  // The first offset need not be 0, so the checked text runs from the first offset to the last.
  const int32_t first = offset_at(column.offsets, 0);
  const int32_t last = offset_at(column.offsets, column.length);
  const std::string_view all(reinterpret_cast<const char*>(column.values) + first,
                             static_cast<size_t>(last - first));
  // If every byte is ASCII, every cell is valid.
  if (brindel::ascii_prefix(all) == all.size()) {
    return std::nullopt;
  }
  // Null cells may hold any bytes; only when the whole text fails are cells checked singly.
  const bool whole_is_valid = brindel::is_valid_utf8(all);
  for (size_t row = 0; row < column.length; ++row) {
    if (!column.is_valid(row)) {
      continue;
    }
    if (whole_is_valid) {
      // Cell bounds are made relative to the start of the checked text.
      const auto begin = static_cast<size_t>(offset_at(column.offsets, row) - first);
      const auto end = static_cast<size_t>(offset_at(column.offsets, row + 1) - first);
      // Within valid text, a cell is valid exactly when neither of its ends falls inside a
      // sequence.
      if (brindel::is_utf8_boundary(all, begin) && brindel::is_utf8_boundary(all, end)) {
        continue;
      }
    } else if (brindel::is_valid_utf8(column.text_at(row))) {
      continue;
    }
    return row;
  }
  return std::nullopt;
}

brindel::unexpected<ArrowReadError> invalid(std::string message) {
  return brindel::fail(ArrowReadError::invalid(std::move(message)));
}

}  // namespace

brindel::expected<RecordBatch, ArrowReadError> decode_record_batch(
    const FbTable& header, std::shared_ptr<const uint8_t[]> body, uint64_t body_length,
    const ArrowSchema& schema, int16_t metadata_version) {
  const int64_t batch_length = header.i64(0, 0);
  if (batch_length < 0) {
    return invalid("negative record batch length");
  }
  // A body of 100 bytes, for example, allows at most 2^20 + 800 rows.
  if (static_cast<uint64_t>(batch_length) > kRowsWithoutBody + body_length * 8) {
    return invalid("record batch length " + std::to_string(batch_length) +
                   " is not backed by its body");
  }
  BatchWalk walk(header, body_length, metadata_version);
  // columns[i] always corresponds to schema field i, including fields skipped as Other.
  std::vector<ColumnView> columns(schema.fields.size());
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    if (!read_column(schema.fields[i], body.get(), walk, columns[i])) {
      // The fallback text covers a failure that set no message.
      return invalid(walk.error.empty() ? "corrupt record batch" : walk.error);
    }
    if (columns[i].length != static_cast<uint64_t>(batch_length)) {
      return invalid("column " + std::to_string(i) + " has " + std::to_string(columns[i].length) +
                     " rows, the batch " + std::to_string(batch_length));
    }
    // Only UTF-8 columns get the text check.
    if (columns[i].kind != ArrayKind::Utf8) {
      continue;
    }
    if (const auto row = first_invalid_text(columns[i])) {
      return invalid("column " + std::to_string(i) + " (" + schema.fields[i].name + "), row " +
                     std::to_string(*row) + ": text is not valid UTF-8");
    }
  }
  // Runs after every column, so unused nodes or buffers are found only once all fields have taken
  // theirs.
  if (!walk.all_used()) {
    return invalid(walk.error);
  }
  // The batch takes the body so that the column views stay valid as long as it lives.
  return RecordBatch(std::move(body), std::move(columns));
}

}  // namespace mirrock
