/*
 * Walks flatbuffer offsets with every position checked against the byte span. check() is the one
 * bounds test and clears the buffer's shared ok_ flag when it fails. follow() turns a stored
 * relative offset into an absolute position, and table_at() resolves a table and its vtable from
 * there. FbTable finds fields through its vtable slots and FbVector through its element stride,
 * both reading from their FbBuffer. A failed lookup gives 0 or an empty value while the failure
 * stays in the buffer.
 */
#include "mirrock/src/ipc/flatbuffer.hpp"

namespace mirrock {

bool FbBuffer::check(uint64_t pos, uint64_t length) const {
  // Written as a subtraction so pos + length cannot wrap: with a 100-byte buffer, pos 96 and
  // length 4 pass, pos 97 fails.
  if (pos <= bytes_.size() && length <= bytes_.size() - pos) {
    return true;
  }
  ok_ = false;
  return false;
}

uint64_t FbBuffer::follow(uint64_t pos) const {
  if (!check(pos, 4)) {
    return 0;
  }
  const uint64_t target = pos + read<uint32_t>(pos);
  // Stored offsets are unsigned and relative to their own position, so targets only lie forward;
  // this zero-length check lets a target equal to the buffer's size pass.
  return check(target, 0) ? target : 0;
}

FbTable FbBuffer::table_at(uint64_t pos) const {
  const uint64_t table = follow(pos);
  if (!ok_ || !check(table, 4)) {
    return {};
  }
  // The table's first four bytes hold a signed distance back to its vtable.
  const int64_t vtable = static_cast<int64_t>(table) - read<int32_t>(table);
  if (vtable < 0 || !check(static_cast<uint64_t>(vtable), 4)) {
    return {};
  }
  const auto vpos = static_cast<uint64_t>(vtable);
  const uint16_t vtable_size = read<uint16_t>(vpos);
  const uint16_t table_size = read<uint16_t>(vpos + 2);
  // A vtable begins with its own size and the table's inline size, both counting their four-byte
  // header, so each must be at least 4 and lie inside the buffer.
  if (vtable_size < 4 || table_size < 4 || !check(vpos, vtable_size) || !check(table, table_size)) {
    fail();
    return {};
  }
  return FbTable(this, table, vpos, vtable_size, table_size);
}

FbTable FbVector::table(uint64_t index) const {
  if (buffer_ == nullptr || index >= size_) {
    return {};
  }
  return buffer_->table_at(start_ + index * element_size_);
}

uint64_t FbTable::field_pos(int field, uint64_t width) const {
  // Field slots follow the two size entries, so field 2 sits at vtable byte 8.
  const uint64_t slot = 4 + 2 * static_cast<uint64_t>(field);
  if (buffer_ == nullptr || field < 0 || slot + 2 > vtable_size_) {
    return 0;
  }
  const uint16_t offset = buffer_->read<uint16_t>(vtable_ + slot);
  // A zero offset means the field is absent, which is not a failure; like a slot beyond the
  // vtable, it reads as the caller's fallback.
  if (offset == 0) {
    return 0;
  }
  // A nonzero offset must clear the table's four-byte vtable offset and leave width bytes inside
  // the table.
  if (offset < 4 || offset + width > table_size_) {
    buffer_->fail();
    return 0;
  }
  return pos_ + offset;
}

template <class T>
T FbTable::scalar(int field, T fallback) const {
  const uint64_t pos = field_pos(field, sizeof(T));
  return pos == 0 ? fallback : buffer_->read<T>(pos);
}

int64_t FbTable::i64(int field, int64_t fallback) const {
  return scalar(field, fallback);
}
int32_t FbTable::i32(int field, int32_t fallback) const {
  return scalar(field, fallback);
}
int16_t FbTable::i16(int field, int16_t fallback) const {
  return scalar(field, fallback);
}
uint8_t FbTable::u8(int field, uint8_t fallback) const {
  return scalar(field, fallback);
}

uint64_t FbTable::target(int field) const {
  const uint64_t pos = field_pos(field, 4);
  return pos == 0 ? 0 : buffer_->follow(pos);
}

FbTable FbTable::table(int field) const {
  const uint64_t pos = field_pos(field, 4);
  return pos == 0 ? FbTable{} : buffer_->table_at(pos);
}

FbVector FbTable::vector(int field, uint64_t element_size) const {
  const uint64_t start = target(field);
  if (start == 0 || !buffer_->check(start, 4)) {
    return {};
  }
  // The vector starts with a uint32 element count; the elements are checked from just past it.
  const uint64_t size = buffer_->read<uint32_t>(start);
  if (!buffer_->check(start + 4, size * element_size)) {
    return {};
  }
  return FbVector(buffer_, start + 4, size, element_size);
}

std::string_view FbTable::string(int field) const {
  const uint64_t start = target(field);
  if (start == 0 || !buffer_->check(start, 4)) {
    return {};
  }
  const uint64_t size = buffer_->read<uint32_t>(start);
  if (!buffer_->check(start + 4, size)) {
    return {};
  }
  return {reinterpret_cast<const char*>(buffer_->data(start + 4)), size};
}

}  // namespace mirrock
