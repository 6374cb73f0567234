/*
 * Numbers units through an open-addressing table of indices into keys_, with a one-member cache in
 * front. number_of interns a key only when the member pointer changes, intern probes linearly from
 * the key's hash and appends new keys, and grow rehashes every key into a table of twice the size.
 */
#include "tolvane/src/tables/unit_numbering.hpp"

#include <functional>

namespace tolvane {

UnitNumbering::Key UnitNumbering::key_of(const PopulationMember& m) {
  if (m.cohort_type == CohortType::Full) return Key{0, m.person_id()};
  return Key{static_cast<uint8_t>(m.role == Role::Case ? 1 : 2), m.pair_id().value_or("")};
}

size_t UnitNumbering::hash_of(const Key& key) {
  // The tag is multiplied into the hash, so one id under different tags probes from different
  // slots.
  return std::hash<std::string_view>{}(key.id) ^ (size_t{key.tag} * 0x9E3779B97F4A7C15ull);
}

uint32_t UnitNumbering::number_of(const PopulationMember& member) {
  if (&member != last_member_) {
    last_number_ = intern(key_of(member));
    last_member_ = &member;
  }
  return last_number_;
}

uint32_t UnitNumbering::intern(const Key& key) {
  // Load stays at most one half: a 1024-slot table takes 512 keys and the 513th doubles it to
  // 2048, so a probe always reaches a free slot.
  if (2 * (keys_.size() + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash_of(key) & mask;; slot = (slot + 1) & mask) {
    const uint32_t index = slots_[slot];
    if (index == kFree) {
      slots_[slot] = static_cast<uint32_t>(keys_.size());
      keys_.push_back(key);
      return slots_[slot];
    }
    // Keys hold string_views into the members, so members must outlive the numbering.
    if (keys_[index] == key) return index;
  }
}

void UnitNumbering::grow() {
  slots_.assign(slots_.empty() ? 1024 : 2 * slots_.size(), kFree);
  const size_t mask = slots_.size() - 1;
  for (uint32_t index = 0; index < keys_.size(); ++index) {
    size_t slot = hash_of(keys_[index]) & mask;
    while (slots_[slot] != kFree) slot = (slot + 1) & mask;
    slots_[slot] = index;
  }
}

}  // namespace tolvane
