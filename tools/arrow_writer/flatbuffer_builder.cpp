/*
 * Writes a tree of `FbObject`s into one growing byte vector, front to back. A table is written as
 * its vtable followed by its fields, with zero placeholders for child offsets. Each child is then
 * written after the table, and the placeholder is patched with the distance forward to it.
 * `fb_finish` reserves the 4-byte root offset at position 0 first and patches it once the root has
 * been written.
 */
#include "tools/arrow_writer/flatbuffer_builder.hpp"

#include <algorithm>

namespace arrow_writer {
namespace {

class Serializer {
 public:
  std::vector<uint8_t> out;

  void align(uint64_t alignment) {
    while (out.size() % alignment != 0) out.push_back(0);
  }
  template <class T>
  void put(T value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
  }
  template <class T>
  void patch(uint64_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(T));
  }
  void patch_offset(uint64_t at, uint64_t target) {
    // Flatbuffer offsets are relative to their own position; `target` must lie after `at`, which
    // holds because children are always written later.
    patch<uint32_t>(at, static_cast<uint32_t>(target - at));
  }

  uint64_t write(const FbObject& object) {
    switch (object.kind) {
      case FbObject::Kind::Table:
        return write_table(object);
      case FbObject::Kind::String:
        return write_string(object.bytes);
      case FbObject::Kind::TableVector:
        return write_table_vector(object.items);
      case FbObject::Kind::RawVector:
        return write_raw_vector(object);
    }
    return 0;
  }

 private:
  uint64_t write_table(const FbObject& table) {
    int slots = 0;
    // The vtable spans slots up to the highest used slot: slots 0 and 3 give 4 entries and a
    // vtable of 4 + 2 * 4 = 12 bytes. Unused entries stay 0, meaning the field is absent.
    for (const FbSlot& s : table.slots) slots = std::max(slots, s.slot + 1);
    align(4);
    const uint64_t vtable = out.size();
    out.resize(vtable + 4 + 2 * static_cast<uint64_t>(slots), 0);
    align(4);
    const uint64_t start = out.size();
    // The table begins with a signed offset back to its vtable, stored as table start minus vtable
    // start.
    put<int32_t>(static_cast<int32_t>(start - vtable));
    std::vector<uint64_t> child_slots(table.slots.size());
    for (size_t i = 0; i < table.slots.size(); ++i) {
      const FbSlot& s = table.slots[i];
      const uint64_t width = s.child ? 4 : s.scalar.size();
      // Each field is aligned to its own width (4 for a child offset), and its vtable entry
      // records its distance from the table start. If a slot is given twice, the later entry wins.
      align(width);
      const uint64_t at = out.size();
      patch<uint16_t>(vtable + 4 + 2 * static_cast<uint64_t>(s.slot),
                      static_cast<uint16_t>(at - start));
      if (s.child) {
        put<uint32_t>(0);
      } else {
        out.insert(out.end(), s.scalar.begin(), s.scalar.end());
      }
      child_slots[i] = at;
    }
    patch<uint16_t>(vtable, static_cast<uint16_t>(4 + 2 * slots));
    // The second vtable entry is the table's inline size, known only after all fields are placed.
    patch<uint16_t>(vtable + 2, static_cast<uint16_t>(out.size() - start));
    for (size_t i = 0; i < table.slots.size(); ++i) {
      // Children are written only after the whole table, depth first, so every offset points
      // forward.
      if (table.slots[i].child) patch_offset(child_slots[i], write(*table.slots[i].child));
    }
    return start;
  }

  uint64_t write_string(const std::string& text) {
    align(4);
    const uint64_t start = out.size();
    put<uint32_t>(static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    // Flatbuffer strings end with a zero byte that is not counted in the length.
    out.push_back(0);
    return start;
  }

  uint64_t write_table_vector(const std::vector<FbRef>& items) {
    align(4);
    const uint64_t start = out.size();
    put<uint32_t>(static_cast<uint32_t>(items.size()));
    const uint64_t first = out.size();
    out.resize(first + 4 * items.size(), 0);
    // Each table's offset slot is patched as soon as that table is written after the vector.
    for (size_t i = 0; i < items.size(); ++i) patch_offset(first + 4 * i, write(*items[i]));
    return start;
  }

  uint64_t write_raw_vector(const FbObject& vector) {
    // Elements of up to eight bytes start on an eight-byte boundary.
    align(4);
    // After 4-byte alignment, 4 more zero bytes are added when needed so the element bytes after
    // the count land on 8: at size 12 no padding is needed, but at size 8 the count moves to 12.
    if ((out.size() + 4) % 8 != 0) put<uint32_t>(0);
    const uint64_t start = out.size();
    put<uint32_t>(static_cast<uint32_t>(vector.count));
    out.insert(out.end(), vector.bytes.begin(), vector.bytes.end());
    return start;
  }
};

}  // namespace

FbRef fb_table() {
  return std::make_shared<FbObject>();
}

FbRef fb_string(std::string_view text) {
  auto object = std::make_shared<FbObject>();
  object->kind = FbObject::Kind::String;
  object->bytes = std::string(text);
  return object;
}

FbRef fb_tables(std::vector<FbRef> items) {
  auto object = std::make_shared<FbObject>();
  object->kind = FbObject::Kind::TableVector;
  object->items = std::move(items);
  return object;
}

FbRef fb_raw_vector(std::string bytes, uint64_t count) {
  auto object = std::make_shared<FbObject>();
  object->kind = FbObject::Kind::RawVector;
  object->bytes = std::move(bytes);
  object->count = count;
  return object;
}

void fb_child(const FbRef& table, int slot, FbRef child) {
  table->slots.push_back(FbSlot{slot, {}, std::move(child)});
}

std::vector<uint8_t> fb_finish(const FbRef& root) {
  Serializer s;
  s.put<uint32_t>(0);
  s.patch_offset(0, s.write(*root));
  // The final 8-byte padding makes the metadata length a multiple of 8, which keeps message bodies
  // aligned in the file writer.
  s.align(8);
  return std::move(s.out);
}

}  // namespace arrow_writer
