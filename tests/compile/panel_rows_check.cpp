// Compiled by ctest on its own: panel rows point into the members and the cost entries they
// are made from, so a temporary member list (TEMPORARY_MEMBERS, CONST_TEMPORARY_MEMBERS) or
// cost map (TEMPORARY_COSTS) must not compile, and lasting ones must.
#include "tolvane/src/panel/panel_builder.hpp"

namespace tolvane {

// A const temporary, which a plain const reference would take.
const std::vector<PopulationMember> copy_of(const std::vector<PopulationMember>& members) {
  return members;
}

void append_rows(const std::vector<PopulationMember>& members, const WeightedCostMap& costs,
                 std::vector<PanelRow>& rows) {
#if defined(TEMPORARY_MEMBERS)
  append_panel_rows(std::vector<PopulationMember>(members), {2010}, 10, {}, costs, rows,
                    brindel::caller_only_pool());
#elif defined(CONST_TEMPORARY_MEMBERS)
  append_panel_rows(copy_of(members), {2010}, 10, {}, costs, rows, brindel::caller_only_pool());
#elif defined(TEMPORARY_COSTS)
  append_panel_rows(members, {2010}, 10, {}, WeightedCostMap{}, rows, brindel::caller_only_pool());
#else
  append_panel_rows(members, {2010}, 10, {}, costs, rows, brindel::caller_only_pool());
#endif
}

}  // namespace tolvane
