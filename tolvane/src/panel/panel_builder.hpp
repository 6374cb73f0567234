#pragma once
// The person-year panel of a population. Rows point into the members and the cost entries,
// so both are taken as lasting read-only references: temporaries are refused, and the cost
// map can only be changed (retain_years) where it is not const.
#include <cstdint>
#include <span>
#include <vector>

#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/inputs/follow_up_dates.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

std::vector<PanelRow> build_panel_rows(const std::vector<PopulationMember>& members,
                                       const std::vector<int32_t>& analysis_years,
                                       int32_t follow_up_years, const FollowUpMap& follow_up,
                                       const WeightedCostMap& costs);
std::vector<PanelRow> build_panel_rows(std::vector<PopulationMember>&&, const std::vector<int32_t>&,
                                       int32_t, const FollowUpMap&,
                                       const WeightedCostMap&) = delete;
std::vector<PanelRow> build_panel_rows(const std::vector<PopulationMember>&,
                                       const std::vector<int32_t>&, int32_t, const FollowUpMap&,
                                       WeightedCostMap&&) = delete;

// The same, the members' rows made side by side on `pool`.
std::vector<PanelRow> build_panel_rows(const std::vector<PopulationMember>& members,
                                       const std::vector<int32_t>& analysis_years,
                                       int32_t follow_up_years, const FollowUpMap& follow_up,
                                       const WeightedCostMap& costs, brindel::WorkerPool& pool);
std::vector<PanelRow> build_panel_rows(std::vector<PopulationMember>&&, const std::vector<int32_t>&,
                                       int32_t, const FollowUpMap&, const WeightedCostMap&,
                                       brindel::WorkerPool&) = delete;
std::vector<PanelRow> build_panel_rows(const std::vector<PopulationMember>&,
                                       const std::vector<int32_t>&, int32_t, const FollowUpMap&,
                                       WeightedCostMap&&, brindel::WorkerPool&) = delete;

// The rows build_panel_rows gives, appended to `rows`, which keeps what it held; with
// `pool`, made side by side.
void append_panel_rows(std::span<const PopulationMember> members,
                       const std::vector<int32_t>& analysis_years, int32_t follow_up_years,
                       const FollowUpMap& follow_up, const WeightedCostMap& costs,
                       std::vector<PanelRow>& rows);
void append_panel_rows(std::span<const PopulationMember> members,
                       const std::vector<int32_t>& analysis_years, int32_t follow_up_years,
                       const FollowUpMap& follow_up, const WeightedCostMap& costs,
                       std::vector<PanelRow>& rows, brindel::WorkerPool& pool);

// Room for the rows of `members` members: each gives at most one row per year of its
// window, which never exceeds the analysis years' span. Capped, so absurd spans in the
// inputs cannot make the reservation itself fail.
size_t panel_reservation(size_t members, const std::vector<int32_t>& analysis_years,
                         int32_t follow_up_years);

}  // namespace tolvane
