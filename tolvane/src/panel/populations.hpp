#pragma once
// The full-cohort and the matched analysis populations. Members point into the persons and
// pairs, so these are taken as lasting read-only references and temporaries are refused.
#include <vector>

#include "brindel/src/lasting_ref.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"
#include "tolvane/src/panel/population_member.hpp"

namespace tolvane {

std::vector<PopulationMember> build_full_population(
    brindel::LastingRef<std::vector<CohortPerson>> persons, const RunConfig& config);

std::vector<PopulationMember> build_matched_population(
    brindel::LastingRef<std::vector<CohortPerson>> persons,
    brindel::LastingRef<std::vector<MatchedPairRow>> pairs);

}  // namespace tolvane
