/*
 * Groups panel rows into matched units through UnitNumbering, and derives each unit's entry into
 * the cumulative endpoints and its discounted cost.
 */
#include "tolvane/src/protocol/unit_groups.hpp"

#include <cmath>

#include "tolvane/src/panel/unit_numbering.hpp"

namespace tolvane {

std::vector<UnitGroup> group_units(std::span<const PanelRow* const> rows) {
  std::vector<UnitGroup> groups;
  UnitNumbering numbering;
  for (const PanelRow* row : rows) {
    // The code relies on a newly seen member getting the next free number, equal to groups.size(),
    // which opens that member's group.
    const uint32_t unit = numbering.number_of(*row->member);
    if (unit == groups.size()) groups.emplace_back();
    groups[unit].rows.push_back(row);
  }
  return groups;
}

bool enters_cumulative(const UnitGroup& unit, int32_t entry_end_year) {
  return unit.first().index_year <= entry_end_year;
}

double discounted_unit_cost(const UnitGroup& unit, double rate) {
  // Starting from -0.0 leaves the first addend exactly as it is, because -0.0 + x equals x for
  // every x.
  double sum = -0.0;
  for (const PanelRow* row : unit.rows) {
    const double cost = row->total_cost() * row->year_fraction;
    sum += cost / std::pow(1.0 + rate, static_cast<double>(row->years_since_index()));
  }
  return sum;
}

}  // namespace tolvane
