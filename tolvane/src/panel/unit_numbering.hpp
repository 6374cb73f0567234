#pragma once
// Dense numbers for the unit ids of panel rows, in the order first seen, so the descriptive
// cells count distinct units and the protocol groups a unit's rows without building the
// "full:{person}" / "matched:{pair}:{role}" texts. Two members with equal unit id texts get
// the same number.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindel/src/interner.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

class UnitNumbering {
 public:
  // Room for `units` distinct units before the table grows.
  explicit UnitNumbering(size_t units = 0) { keys_.reserve(units); }
  // The members must outlive the numbering.
  uint32_t number_of(const PopulationMember& member);

 private:
  struct Key {
    // Cohort and role; the role is fixed for full-cohort units, whose id is the person's.
    uint8_t tag = 0;
    std::string_view id;  // person_id (full) or pair_id (matched)
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };

  static Key key_of(const PopulationMember& member);

  brindel::Interner<Key, brindel::SelfKey, KeyHash> keys_;
  // A member's rows are adjacent in a panel, so most lookups repeat the last one.
  const PopulationMember* last_member_ = nullptr;
  uint32_t last_number_ = 0;
};

}  // namespace tolvane
