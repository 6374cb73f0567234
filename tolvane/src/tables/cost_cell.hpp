#pragma once
// The accumulator of one descriptive cell: its cell costs in panel order, its distinct
// units and the running sum of its costs.
#include <cstdint>
#include <vector>

namespace tolvane {

// Distinct unit numbers. Units arrive mostly in ascending order (a panel lists each
// unit's rows together), which is counted on the fly; any other order is sorted once.
class UnitIdSet {
 public:
  void insert(uint32_t unit);
  uint64_t size();

 private:
  std::vector<uint32_t> units_;
  uint64_t ascending_count_ = 0;
  bool ascending_ = true;
};

struct CostCell {
  std::vector<double> costs;
  UnitIdSet unit_ids;
  double total = 0.0;

  void add(uint32_t unit, double cost) {
    unit_ids.insert(unit);
    costs.push_back(cost);
    total += cost;
  }
};

}  // namespace tolvane
