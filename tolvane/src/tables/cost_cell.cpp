/*
 * Counts distinct units cheaply while they arrive in ascending order, and sorts and deduplicates
 * only once that order breaks.
 */
#include "tolvane/src/tables/cost_cell.hpp"

#include <algorithm>

namespace tolvane {

void UnitIdSet::insert(uint32_t unit) {
  if (!units_.empty()) {
    // A repeat of the last unit is skipped, so the count stays distinct while the order holds.
    if (unit == units_.back()) return;
    if (unit < units_.back()) ascending_ = false;
  }
  units_.push_back(unit);
  ++ascending_count_;
}

uint64_t UnitIdSet::size() {
  if (ascending_) return ascending_count_;
  // After a break, the vector is sorted and compacted once, and later ascending inserts count on
  // from there.
  std::sort(units_.begin(), units_.end());
  units_.erase(std::unique(units_.begin(), units_.end()), units_.end());
  ascending_ = true;
  ascending_count_ = units_.size();
  return ascending_count_;
}

}  // namespace tolvane
