#pragma once
// The full-cohort and the matched analysis populations. Members point into the persons and
// pairs, so these are taken as lasting read-only references and temporaries are refused.
#include <vector>

#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

std::vector<PopulationMember> build_full_population(const std::vector<CohortPerson>& persons,
                                                    const RunConfig& config);
std::vector<PopulationMember> build_full_population(std::vector<CohortPerson>&&,
                                                    const RunConfig&) = delete;

std::vector<PopulationMember> build_matched_population(const std::vector<CohortPerson>& persons,
                                                       const std::vector<MatchedPairRow>& pairs);
std::vector<PopulationMember> build_matched_population(std::vector<CohortPerson>&&,
                                                       const std::vector<MatchedPairRow>&) = delete;
std::vector<PopulationMember> build_matched_population(const std::vector<CohortPerson>&,
                                                       std::vector<MatchedPairRow>&&) = delete;

}  // namespace tolvane
