/*
 * Numbers units by interning a tag-and-id key; the last member is cached, so a member's run of
 * adjacent rows costs one lookup.
 */
#include "tolvane/src/panel/unit_numbering.hpp"

namespace tolvane {

UnitNumbering::Key UnitNumbering::key_of(const PopulationMember& m) {
  if (m.cohort_type == CohortType::Full) return Key{0, m.person_id()};
  // Tags 1 and 2 keep a matched pair's case and control apart under the same pair id.
  return Key{static_cast<uint8_t>(m.role == Role::Case ? 1 : 2), m.pair_id().value_or("")};
}

size_t UnitNumbering::KeyHash::operator()(const Key& key) const {
  return brindel::hash_fields(key.tag, key.id);
}

uint32_t UnitNumbering::number_of(const PopulationMember& member) {
  if (&member != last_member_) {
    last_number_ = keys_.intern(key_of(member)).first;
    last_member_ = &member;
  }
  return last_number_;
}

}  // namespace tolvane
