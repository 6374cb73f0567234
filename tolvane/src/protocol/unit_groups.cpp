#include "tolvane/src/protocol/unit_groups.hpp"

#include <cmath>
#include <unordered_map>

#include "tolvane/src/core/text_hash.hpp"

namespace tolvane {

std::vector<UnitGroup> group_units(std::span<const PanelRow* const> rows) {
  std::vector<UnitGroup> groups;
  TextMap<size_t> by_unit_id;
  // Rows of one member share a unit_id; caching by member avoids building the text per row.
  std::unordered_map<const PopulationMember*, size_t> by_member;
  for (const PanelRow* row : rows) {
    auto cached = by_member.find(row->member);
    if (cached == by_member.end()) {
      auto [it, inserted] = by_unit_id.try_emplace(row->unit_id(), groups.size());
      if (inserted) groups.emplace_back();
      cached = by_member.emplace(row->member, it->second).first;
    }
    groups[cached->second].rows.push_back(row);
  }
  return groups;
}

bool enters_cumulative(const UnitGroup& unit, int32_t entry_end_year) {
  return unit.first().index_year <= entry_end_year;
}

double discounted_unit_cost(const UnitGroup& unit, double rate) {
  double sum = -0.0;
  for (const PanelRow* row : unit.rows) {
    const double cost = row->total_cost() * row->year_fraction;
    sum += cost / std::pow(1.0 + rate, static_cast<double>(row->years_since_index()));
  }
  return sum;
}

}  // namespace tolvane
