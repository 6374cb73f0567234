#pragma once
// Dense numbers for the unit ids of panel rows, so cells count distinct units without
// building the "full:{person}" / "matched:{pair}:{role}" texts. Two members with equal
// unit id texts get the same number.
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

class UnitNumbering {
 public:
  // The members must outlive the numbering.
  uint32_t number_of(const PopulationMember& member);

 private:
  struct Key {
    CohortType cohort;
    Role role;            // Role::Case for every full-cohort unit
    std::string_view id;  // person_id (full) or pair_id (matched)
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  std::unordered_map<Key, uint32_t, KeyHash> numbers_;
  // A member's rows are adjacent in a panel, so most lookups repeat the last one.
  const PopulationMember* last_member_ = nullptr;
  uint32_t last_number_ = 0;
};

}  // namespace tolvane
