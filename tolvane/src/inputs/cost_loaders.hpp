#pragma once
// The Arrow cost inputs that fill the person-year cost map. Each loader does nothing
// without a path; rows for the same key add up within and across files.
#include <filesystem>
#include <optional>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"

namespace tolvane {

using OptionalPath = std::optional<std::filesystem::path>;

// lpr_cost_placeholder.arrow: one episode per row, contact_count (Int64 only), cost.
Status load_lpr_cost_placeholder(const OptionalPath& path, PersonYearCostMap& person_year_costs);
// lmdb_usage.arrow: dispenses (UInt32 only), packages, volume.
Status load_lmdb_usage(const OptionalPath& path, PersonYearCostMap& person_year_costs);
// lmdb_cost_placeholder.arrow: rows without a cost create no entry.
Status load_lmdb_cost_placeholder(const OptionalPath& path, PersonYearCostMap& person_year_costs);
// hospital_drugs_usage.arrow: dispenses (UInt32 only), adm_price.
Status load_hospital_drugs_usage(const OptionalPath& path, PersonYearCostMap& person_year_costs);

}  // namespace tolvane
