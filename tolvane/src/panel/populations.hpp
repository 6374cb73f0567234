#pragma once
// The full-cohort and the matched analysis populations. Members point into persons and
// pairs, which must outlive them.
#include <vector>

#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

std::vector<PopulationMember> build_full_population(const std::vector<CohortPerson>& persons,
                                                    const RunConfig& config);

std::vector<PopulationMember> build_matched_population(const std::vector<CohortPerson>& persons,
                                                       const std::vector<MatchedPairRow>& pairs);

}  // namespace tolvane
