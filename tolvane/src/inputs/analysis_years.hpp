#pragma once
// The analysis-year window: the distinct years of the cost map within the year bounds.
#include <cstdint>
#include <span>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"

namespace tolvane {

// The years of the entries, each once, in the order the map first took them: the map keeps
// them as entries are added, so tens of millions of entries need no pass and no sort.
std::vector<int32_t> entry_years(const WeightedCostMap& person_year_costs);
// Remove years below `min_year` / above `max_year` (both inclusive), keeping the order.
void keep_years_from_min(std::vector<int32_t>& years, int32_t min_year);
void keep_years_to_max(std::vector<int32_t>& years, int32_t max_year);
// Removes every entry whose year is not in `analysis_years`.
void restrict_to_analysis_years(WeightedCostMap& person_year_costs,
                                std::span<const int32_t> analysis_years);

// The ascending distinct years of the map within `min_year`..`max_year`, after which the
// map holds only entries of those years. InvalidArgument, with the map unchanged, when the
// bounds leave no year.
Result<std::vector<int32_t>> apply_analysis_year_window(WeightedCostMap& person_year_costs,
                                                        const RunConfig& config);

}  // namespace tolvane
