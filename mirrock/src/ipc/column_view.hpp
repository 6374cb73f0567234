#pragma once
// A typed, non-owning view of one decoded column of a record batch.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirrock {

static_assert(std::endian::native == std::endian::little, "Arrow buffers are read in place");

// The array kinds the inputs use; everything else a writer may produce is Other.
// Int32 also covers day-count dates (Date32), which share its storage. Null is Arrow's null
// type: no buffers, every cell null.
enum class ArrayKind : uint8_t { Utf8, Int32, Int64, UInt32, Float64, Bool, Null, Other };

// Cells are only read for rows below `length`; the reader has checked every buffer and
// every text offset against the batch body, so access needs no further checks.
struct ColumnView {
  ArrayKind kind = ArrayKind::Other;
  size_t length = 0;
  // Validity bits, least significant bit first; null when every cell is valid (or, for the
  // Null kind, when none is).
  const uint8_t* validity = nullptr;
  // Fixed-width values, boolean bits or text bytes.
  const uint8_t* values = nullptr;
  // Text only: length + 1 offsets (int32) into `values`.
  const uint8_t* offsets = nullptr;

  bool is_valid(size_t row) const {
    if (validity == nullptr) return kind != ArrayKind::Null;
    return ((validity[row >> 3] >> (row & 7)) & 1) != 0;
  }
  int32_t int32_at(size_t row) const { return load<int32_t>(values, row); }
  int64_t int64_at(size_t row) const { return load<int64_t>(values, row); }
  uint32_t uint32_at(size_t row) const { return load<uint32_t>(values, row); }
  double float64_at(size_t row) const { return load<double>(values, row); }
  bool bool_at(size_t row) const { return ((values[row >> 3] >> (row & 7)) & 1) != 0; }
  std::string_view text_at(size_t row) const {
    const int32_t begin = load<int32_t>(offsets, row);
    const int32_t end = load<int32_t>(offsets, row + 1);
    return {reinterpret_cast<const char*>(values) + begin, static_cast<size_t>(end - begin)};
  }

 private:
  // Buffers need not be aligned in a hostile file; memcpy compiles to a plain load.
  template <class T>
  static T load(const uint8_t* base, size_t index) {
    T value;
    std::memcpy(&value, base + index * sizeof(T), sizeof(T));
    return value;
  }
};

}  // namespace mirrock
