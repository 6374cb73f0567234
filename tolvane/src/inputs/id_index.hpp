#pragma once
// An open-addressing index from person id to a dense number, for joins over millions of ids.
// The ids themselves stay with the caller, who says where the id of each number lives, so
// the index holds no text and survives the caller's storage moving.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane {

class IdIndex {
 public:
  explicit IdIndex(size_t expected = 0);

  // The number stored for `id`, or nothing. `id_of(number)` gives the id of a stored number.
  template <class IdOf>
  std::optional<uint32_t> find(std::string_view id, IdOf&& id_of) const {
    const uint64_t h = hash(id);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.number == kFree) return std::nullopt;
      if (s.hash == h && id_of(s.number) == id) return s.number;
    }
  }

  // Stores `number` for an id that find() did not give.
  void insert_new(std::string_view id, uint32_t number);

  size_t size() const { return size_; }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Slot {
    uint64_t hash = 0;
    uint32_t number = kFree;
  };
  static uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
  void place(uint64_t h, uint32_t number);
  void grow();

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace tolvane
