#include "tolvane/src/inputs/id_index.hpp"

#include <bit>

namespace tolvane {

IdIndex::IdIndex(size_t expected) {
  // At most half full, so probes stay short and always reach a free slot.
  const size_t capacity = std::bit_ceil(std::max<size_t>(64, expected * 2));
  slots_.resize(capacity);
  mask_ = capacity - 1;
}

void IdIndex::place(uint64_t h, uint32_t number) {
  size_t i = h & mask_;
  while (slots_[i].number != kFree) i = (i + 1) & mask_;
  slots_[i] = Slot{h, number};
}

void IdIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  mask_ = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.number != kFree) place(s.hash, s.number);
  }
}

void IdIndex::insert_new(std::string_view id, uint32_t number) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  place(hash(id), number);
  ++size_;
}

}  // namespace tolvane
