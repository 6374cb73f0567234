#pragma once
// Sensitivity checks of the matched comparison: capped and trimmed top costs, a look-back
// restriction, and three re-runs of the matching with other settings.
#include <span>
#include <string>
#include <vector>

#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/matching/matching_flow.hpp"
#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

struct RobustnessRow {
  std::string analysis;
  std::string metric;
  double value = 0.0;
};
TOLVANE_ROW(RobustnessRow, analysis, metric, value)

// The total_cost at the rounded 99 % position of the ascending costs; NaN costs sort last.
// The panel must not be empty.
double cost_p99(std::span<const PanelRow> panel);

// `subjects` are the cohort persons' matching subjects for the primary age limit, built by
// the caller, who may share them with other runs; the analyses run side by side on `pool`,
// their rows in the same order.
std::vector<RobustnessRow> run_robustness_analyses(
    const MatchingSubjects& subjects, const WeightedCostMap& costs,
    std::span<const PanelRow> matched_panel, const RunConfig& config,
    brindel::WorkerPool& pool = brindel::caller_only_pool());

}  // namespace tolvane
