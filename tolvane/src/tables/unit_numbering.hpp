#pragma once
// Dense numbers for the unit ids of panel rows, so cells count distinct units without
// building the "full:{person}" / "matched:{pair}:{role}" texts. Two members with equal
// unit id texts get the same number.
#include <cstdint>
#include <string_view>
#include <vector>

#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

class UnitNumbering {
 public:
  // The members must outlive the numbering.
  uint32_t number_of(const PopulationMember& member);

 private:
  struct Key {
    // Cohort and role; the role is fixed for full-cohort units, whose id is the person's.
    uint8_t tag = 0;
    std::string_view id;  // person_id (full) or pair_id (matched)
    bool operator==(const Key&) const = default;
  };
  static constexpr uint32_t kFree = UINT32_MAX;

  static Key key_of(const PopulationMember& member);
  static size_t hash_of(const Key& key);
  uint32_t intern(const Key& key);
  void grow();

  // Open addressing with linear probing; slots hold indices into keys_ (national panels
  // have millions of units, so no node per unit).
  std::vector<Key> keys_;
  std::vector<uint32_t> slots_;
  // A member's rows are adjacent in a panel, so most lookups repeat the last one.
  const PopulationMember* last_member_ = nullptr;
  uint32_t last_number_ = 0;
};

}  // namespace tolvane
