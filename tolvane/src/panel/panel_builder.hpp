#pragma once
// The person-year panel of a population. Rows point into the members and the cost entries,
// so both are taken as lasting read-only references: temporaries are refused, and the cost
// map can only be changed (retain_years) where it is not const.
#include <cstdint>
#include <vector>

#include "brindel/src/lasting_ref.hpp"
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/inputs/follow_up_dates.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

// The rows of the members in member order, each member's rows made side by side with the
// others' on `pool`.
std::vector<PanelRow> build_panel_rows(brindel::LastingRef<std::vector<PopulationMember>> members,
                                       const std::vector<int32_t>& analysis_years,
                                       int32_t follow_up_years, const FollowUpMap& follow_up,
                                       brindel::LastingRef<WeightedCostMap> costs,
                                       brindel::WorkerPool& pool = brindel::caller_only_pool());

// The rows build_panel_rows gives, appended to `rows`, which keeps what it held.
void append_panel_rows(brindel::LastingRef<std::vector<PopulationMember>> members,
                       const std::vector<int32_t>& analysis_years, int32_t follow_up_years,
                       const FollowUpMap& follow_up, brindel::LastingRef<WeightedCostMap> costs,
                       std::vector<PanelRow>& rows, brindel::WorkerPool& pool);

// Room for the rows of `members` members: each gives at most one row per year of its
// window, which never exceeds the analysis years' span. Capped, so absurd spans in the
// inputs cannot make the reservation itself fail.
size_t panel_reservation(size_t members, const std::vector<int32_t>& analysis_years,
                         int32_t follow_up_years);

}  // namespace tolvane
