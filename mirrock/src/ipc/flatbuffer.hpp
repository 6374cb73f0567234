#pragma once
// Bounds-checked access to flatbuffer tables, vectors and strings. Any offset that leads
// outside the buffer marks the buffer as failed and reads as an absent value, so callers
// read what they need and test `ok()` once at the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace mirrock {

class FbBuffer;

class FbTable {
 public:
  FbTable() = default;
  FbTable(const FbBuffer* buffer, uint64_t pos, uint64_t vtable, uint16_t vtable_size,
          uint16_t table_size)
      : buffer_(buffer),
        pos_(pos),
        vtable_(vtable),
        vtable_size_(vtable_size),
        table_size_(table_size) {}

  bool present() const { return buffer_ != nullptr; }
  bool has(int field) const { return field_pos(field, 1) != 0; }

  int64_t i64(int field, int64_t fallback) const;
  int32_t i32(int field, int32_t fallback) const;
  int16_t i16(int field, int16_t fallback) const;
  uint8_t u8(int field, uint8_t fallback) const;
  bool flag(int field, bool fallback) const { return u8(field, fallback ? 1 : 0) != 0; }

  // Absent or out-of-bounds fields give a table that is not present.
  FbTable table(int field) const;
  std::string_view string(int field) const;
  // A vector of `element_size`-byte elements; absent gives an empty vector.
  class FbVector vector(int field, uint64_t element_size) const;

 private:
  // Absolute position of a field of `width` bytes, 0 when absent or out of bounds.
  uint64_t field_pos(int field, uint64_t width) const;
  template <class T>
  T scalar(int field, T fallback) const;
  uint64_t target(int field) const;

  const FbBuffer* buffer_ = nullptr;
  uint64_t pos_ = 0;
  uint64_t vtable_ = 0;
  uint16_t vtable_size_ = 0;
  uint16_t table_size_ = 0;
};

class FbVector {
 public:
  FbVector() = default;
  FbVector(const FbBuffer* buffer, uint64_t start, uint64_t size, uint64_t element_size)
      : buffer_(buffer), start_(start), size_(size), element_size_(element_size) {}

  uint64_t size() const { return size_; }
  // Element `index` (< size()) read as a table through its offset.
  FbTable table(uint64_t index) const;
  // A scalar at byte `offset` inside the struct element `index`.
  template <class T>
  T field(uint64_t index, uint64_t offset) const;

 private:
  const FbBuffer* buffer_ = nullptr;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
  uint64_t element_size_ = 0;
};

class FbBuffer {
 public:
  explicit FbBuffer(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  FbTable root() const { return table_at(0); }
  bool ok() const { return ok_; }

  // True when [pos, pos + length) lies inside the buffer; otherwise marks failure.
  bool check(uint64_t pos, uint64_t length) const;
  template <class T>
  T read(uint64_t pos) const {
    T value;
    std::memcpy(&value, bytes_.data() + pos, sizeof(T));
    return value;
  }
  // The table whose offset is stored at `pos`.
  FbTable table_at(uint64_t pos) const;
  // The position an offset stored at `pos` points to, 0 after a failure.
  uint64_t follow(uint64_t pos) const;
  const uint8_t* data(uint64_t pos) const { return bytes_.data() + pos; }
  void fail() const { ok_ = false; }

 private:
  std::span<const uint8_t> bytes_;
  mutable bool ok_ = true;
};

template <class T>
T FbVector::field(uint64_t index, uint64_t offset) const {
  const uint64_t pos = start_ + index * element_size_ + offset;
  if (buffer_ == nullptr || index >= size_ || offset + sizeof(T) > element_size_ ||
      !buffer_->check(pos, sizeof(T))) {
    return T{};
  }
  return buffer_->read<T>(pos);
}

}  // namespace mirrock
