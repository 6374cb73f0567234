#pragma once
// Builds flatbuffers front to back from a small object tree: a parent is written before its
// children, so every offset points forward as the format requires.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace arrow_writer {

struct FbObject;
using FbRef = std::shared_ptr<FbObject>;

struct FbSlot {
  int slot = 0;
  std::vector<uint8_t> scalar;  // inline bytes, or empty for a child offset
  FbRef child;
};

struct FbObject {
  enum class Kind { Table, String, TableVector, RawVector };
  Kind kind = Kind::Table;
  std::vector<FbSlot> slots;  // Table
  std::string bytes;          // String, RawVector (elements back to back)
  uint64_t count = 0;         // RawVector element count
  std::vector<FbRef> items;   // TableVector
};

FbRef fb_table();
FbRef fb_string(std::string_view text);
FbRef fb_tables(std::vector<FbRef> items);
// A vector of fixed-size elements (structs or scalars) given as raw little-endian bytes.
FbRef fb_raw_vector(std::string bytes, uint64_t count);

template <class T>
void fb_scalar(const FbRef& table, int slot, T value) {
  FbSlot field{slot, std::vector<uint8_t>(sizeof(T)), nullptr};
  std::memcpy(field.scalar.data(), &value, sizeof(T));
  table->slots.push_back(std::move(field));
}
void fb_child(const FbRef& table, int slot, FbRef child);

// The finished buffer: root offset, then the tree.
std::vector<uint8_t> fb_finish(const FbRef& root);

}  // namespace arrow_writer
