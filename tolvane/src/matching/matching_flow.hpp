#pragma once
// The tool's matching flow: cohort persons -> matching subjects -> pairs, quality and balance.
#include <cstdint>
#include <vector>

#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"

namespace tolvane {

// The eligible exposed cases for the largest age at first SCD max_age, in person order.
std::vector<const CohortPerson*> select_eligible_cases(const std::vector<CohortPerson>& persons,
                                                       const RunConfig& config, int32_t max_age);

MatchingFlowOutput run_matching_flow(const std::vector<CohortPerson>& persons,
                                     const RunConfig& config, int32_t max_age);

}  // namespace tolvane
