#include "tolvane/src/tables/unit_numbering.hpp"

#include <functional>

namespace tolvane {

size_t UnitNumbering::KeyHash::operator()(const Key& k) const {
  const size_t tag = static_cast<size_t>(k.cohort) * 2 + static_cast<size_t>(k.role);
  return std::hash<std::string_view>{}(k.id) ^ (tag * 0x9E3779B97F4A7C15ull);
}

uint32_t UnitNumbering::number_of(const PopulationMember& member) {
  if (&member == last_member_) return last_number_;
  const Key key = member.cohort_type == CohortType::Full
                      ? Key{CohortType::Full, Role::Case, member.person_id()}
                      : Key{CohortType::Matched, member.role, member.pair_id().value_or("")};
  const auto next = static_cast<uint32_t>(numbers_.size());
  last_number_ = numbers_.try_emplace(key, next).first->second;
  last_member_ = &member;
  return last_number_;
}

}  // namespace tolvane
