#pragma once
// Numbers distinct keys densely, in the order they are first seen. Each number's entry (the
// key itself, or a record that holds its key) lives in a vector, so callers keep what belongs
// to a key in its entry and find it by key or by number. Texts and integers hash with KeyHash
// and keys made of several parts with hash_combine (hash_fields for a fixed list), which
// plain hash maps use too; such keys bring that hash and their own equality.
//
// Open addressing with linear probing over a table at most half full; a slot holds the number
// and 32 bits of the key's hash, so probing past other keys rarely touches their entries.
// Up to kLinear entries are found by a scan and no table exists: millions of small maps (the
// named fields of matching subjects) stay as cheap as a plain list.
#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace brindel {

// The key of an entry that is its own key.
struct SelfKey {
  template <class T>
  const T& operator()(const T& entry) const {
    return entry;
  }
};

struct KeyHash {
  // Texts hash alike whatever holds them, so a std::string entry is found by a string_view.
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  // Integers are mixed so that both the slot (low bits) and the tag (high bits) depend on every
  // bit: packed keys and small numbers would otherwise crowd a few slots with equal tags.
  template <std::integral I>
  size_t operator()(I value) const {
    const uint64_t mixed = static_cast<uint64_t>(value) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed ^ (mixed >> 32));
  }
};

// Mixes one more part into the hash of the parts before it, so equal parts in other places,
// or swapped, hash apart: the one way a key of several parts is hashed.
inline size_t hash_combine(size_t hash, uint64_t part) {
  return KeyHash{}(static_cast<uint64_t>(hash) ^ part);
}

// The hash of a key made of several texts and integers.
template <class... Fields>
size_t hash_fields(const Fields&... fields) {
  size_t hash = 0;
  ((hash = hash_combine(hash, KeyHash{}(fields))), ...);
  return hash;
}

template <class Entry, class KeyOf = SelfKey, class Hash = KeyHash>
class Interner {
 public:
  static constexpr size_t kLinear = 8;

  // Room for `count` entries before the table grows.
  void reserve(size_t count) {
    entries_.reserve(count);
    if (count > kLinear && table_size(count) > capacity()) rebuild(table_size(count));
  }

  template <class K>
  std::optional<uint32_t> find(const K& key) const {
    if (!table_) return scan(key);
    const uint32_t number = slots()[probe(key, Hash{}(key))].number;
    return number == kFree ? std::nullopt : std::optional(number);
  }

  // The number of `key`, and whether it is new; a new key's entry is built by make(), and
  // that entry's key must equal `key`.
  template <class K, class Make>
  std::pair<uint32_t, bool> intern(const K& key, Make&& make) {
    if (!table_) {
      if (const auto found = scan(key)) return {*found, false};
      const uint32_t number = append(make);
      if (entries_.size() > kLinear) rebuild(table_size(entries_.size()));
      return {number, true};
    }
    const size_t hash = Hash{}(key);
    Slot& slot = slots()[probe(key, hash)];
    if (slot.number != kFree) return {slot.number, false};
    const uint32_t number = append(make);
    if (2 * entries_.size() > capacity()) {
      rebuild(2 * capacity());
    } else {
      slot = Slot{number, tag_of(hash)};
    }
    return {number, true};
  }

  // For entries that are their own keys.
  template <class K>
  std::pair<uint32_t, bool> intern(const K& key) {
    return intern(key, [&] { return Entry(key); });
  }

  Entry& operator[](uint32_t number) { return entries_[number]; }
  const Entry& operator[](uint32_t number) const { return entries_[number]; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The entries in number order; the interner is left empty.
  std::vector<Entry> release() && {
    table_.reset();
    return std::move(entries_);
  }

  Interner() = default;
  Interner(Interner&&) noexcept = default;
  Interner& operator=(Interner&&) noexcept = default;
  Interner(const Interner& other) : entries_(other.entries_) {
    if (other.table_) rebuild(other.capacity());
  }
  Interner& operator=(const Interner& other) {
    if (this != &other) *this = Interner(other);
    return *this;
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    uint32_t number = kFree;
    uint32_t tag = 0;
  };

  static uint32_t tag_of(size_t hash) { return static_cast<uint32_t>(uint64_t{hash} >> 32); }
  static size_t table_size(size_t count) { return std::bit_ceil(std::max<size_t>(16, 2 * count)); }
  // The table's first slot holds the base-2 logarithm of the slot count; the slots follow.
  size_t capacity() const { return table_ ? size_t{1} << table_[0].number : 0; }
  Slot* slots() const { return table_.get() + 1; }

  // The slot holding `key`, or the free slot where it would go.
  template <class K>
  size_t probe(const K& key, size_t hash) const {
    const size_t mask = capacity() - 1;
    const Slot* slot = slots();
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      if (slot[i].number == kFree) return i;
      if (slot[i].tag == tag_of(hash) && KeyOf{}(entries_[slot[i].number]) == key) return i;
    }
  }

  template <class K>
  std::optional<uint32_t> scan(const K& key) const {
    for (size_t n = 0; n < entries_.size(); ++n) {
      if (KeyOf{}(entries_[n]) == key) return static_cast<uint32_t>(n);
    }
    return std::nullopt;
  }

  template <class Make>
  uint32_t append(Make& make) {
    // Numbers are 32-bit with one value kept for free slots.
    if (entries_.size() >= kFree) throw std::length_error("more than 2^32 - 1 interned keys");
    entries_.push_back(make());
    return static_cast<uint32_t>(entries_.size() - 1);
  }

  void rebuild(size_t slot_count) {
    table_ = std::make_unique<Slot[]>(slot_count + 1);
    table_[0].number = static_cast<uint32_t>(std::countr_zero(slot_count));
    const size_t mask = slot_count - 1;
    Slot* slot = slots();
    for (uint32_t number = 0; number < entries_.size(); ++number) {
      const size_t hash = Hash{}(KeyOf{}(entries_[number]));
      size_t i = hash & mask;
      while (slot[i].number != kFree) i = (i + 1) & mask;
      slot[i] = Slot{number, tag_of(hash)};
    }
  }

  // One pointer beside the entries: a small map costs a list and nothing more.
  std::vector<Entry> entries_;
  std::unique_ptr<Slot[]> table_;
};

}  // namespace brindel
