#pragma once
// The person-year panel of a population. Rows point into members and costs, which must
// outlive them (and costs must not change while the rows are used).
#include <cstdint>
#include <vector>

#include "tolvane/src/inputs/follow_up_dates.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

std::vector<PanelRow> build_panel_rows(const std::vector<PopulationMember>& members,
                                       const std::vector<int32_t>& analysis_years,
                                       int32_t follow_up_years, const FollowUpMap& follow_up,
                                       const PersonYearCostMap& costs);

}  // namespace tolvane
