// Compiled by ctest on its own: populations, eligible cases and descriptive panels point into
// the persons, pairs or panel rows they are made from, so a temporary list of any of them
// (each switch below) must not compile, and lasting ones, or a view of lasting rows, must.
#include "tolvane/src/matching/matching_flow.hpp"
#include "tolvane/src/panel/populations.hpp"
#include "tolvane/src/tables/descriptive_panel.hpp"

namespace tolvane {

void use_lasting(const std::vector<CohortPerson>& persons, const std::vector<MatchedPairRow>& pairs,
                 const std::vector<PanelRow>& rows, const RunConfig& config) {
#if defined(TEMPORARY_FULL_PERSONS)
  build_full_population(std::vector<CohortPerson>(persons), config);
#elif defined(TEMPORARY_MATCHED_PERSONS)
  build_matched_population(std::vector<CohortPerson>(persons), pairs);
#elif defined(TEMPORARY_PAIRS)
  build_matched_population(persons, std::vector<MatchedPairRow>(pairs));
#elif defined(TEMPORARY_CASE_PERSONS)
  select_eligible_cases(std::vector<CohortPerson>(persons), config, 5);
#elif defined(TEMPORARY_PANEL_ROWS)
  const DescriptivePanel panel{std::vector<PanelRow>(rows)};
#else
  build_full_population(persons, config);
  build_matched_population(persons, pairs);
  select_eligible_cases(persons, config, 5);
  const DescriptivePanel of_rows{rows};
  const DescriptivePanel of_view{std::span<const PanelRow>(rows).first(1)};
#endif
}

}  // namespace tolvane
