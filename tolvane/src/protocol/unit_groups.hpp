#pragma once
// Matched units (all rows sharing one unit_id) and their discounted cumulative costs.
#include <cstdint>
#include <span>
#include <vector>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

struct UnitGroup {
  // The unit's rows in panel order; never empty.
  std::vector<const PanelRow*> rows;

  const PanelRow& first() const { return *rows.front(); }
};

// Groups rows by unit_id; groups come in the order of their first row, so runs repeat
// byte for byte.
std::vector<UnitGroup> group_units(std::span<const PanelRow* const> rows);

// A unit enters the cumulative endpoints when its first row's index year is at most
// entry_end_year.
bool enters_cumulative(const UnitGroup& unit, int32_t entry_end_year);

// Sum over the unit's rows, from -0.0, of total_cost x year_fraction / (1 + rate)^years
// since index.
double discounted_unit_cost(const UnitGroup& unit, double rate);

}  // namespace tolvane
