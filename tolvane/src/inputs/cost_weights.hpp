#pragma once
// Turns the raw counts and observed costs of every person-year into weighted costs.
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"

namespace tolvane {

// Observed LPR and LMDB costs win whenever a row with a cost was seen (even a cost of 0.0);
// otherwise the cost is the weighted count and the component is flagged as a placeholder.
void apply_cost_weights(PersonYearCost& cost, const RunConfig& config);

// Every entry weighted as above, kept as what the panels read, blocks of entries side by side
// on the pool; the loaded map is given back as it is converted, so the two are never held
// whole at once.
WeightedCostMap apply_cost_weights(PersonYearCostMap&& person_year_costs, const RunConfig& config,
                                   brindel::WorkerPool& pool);

}  // namespace tolvane
