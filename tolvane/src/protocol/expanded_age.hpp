#pragma once
// The matched comparison repeated for cases diagnosed up to the expanded age limit, by band
// of the index case's age at diagnosis.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/inputs/follow_up_dates.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"
#include "tolvane/src/matching/matching_flow.hpp"
#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

struct ExpandedAgeRow {
  std::string dx_age_band;
  double scd = 0.0;
  double non_scd = 0.0;
  double diff = 0.0;
  double ratio = 0.0;
};
TOLVANE_ROW(ExpandedAgeRow, dx_age_band, scd, non_scd, diff, ratio)

// The rows "0-5", "6-11", "12-17" of mean annual cost per person-year by side; rows without
// an age at diagnosis or above 17 count in no band.
std::vector<ExpandedAgeRow> expanded_age_rows(std::span<const PanelRow> panel);

// `subjects` are the persons' matching subjects for the expanded age limit, built by the
// caller, who may share them with other runs; the panel's rows are made on `pool`.
std::vector<ExpandedAgeRow> run_expanded_age_analysis(
    const std::vector<CohortPerson>& persons, const MatchingSubjects& subjects,
    const FollowUpMap& follow_up, const std::vector<int32_t>& analysis_years,
    const WeightedCostMap& costs, const RunConfig& config,
    brindel::WorkerPool& pool = brindel::caller_only_pool());

}  // namespace tolvane
