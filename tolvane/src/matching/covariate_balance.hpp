#pragma once
// Balance of four covariates: eligible cases against everyone else before matching, matched
// cases against matched controls after it.
#include <span>
#include <string_view>
#include <vector>

#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"

namespace tolvane {

// Rows for birth_year, age_at_scd, sex and municipality, always in this order.
std::vector<MatchingBalanceRow> covariate_balance_rows(
    const std::vector<CohortPerson>& persons,
    const std::vector<const CohortPerson*>& eligible_cases, const IdSet& matched_case_ids,
    const IdSet& matched_control_ids);

// The persons whose id is (or is not) in `ids`, in person order.
std::vector<const CohortPerson*> persons_with_ids(const std::vector<CohortPerson>& persons,
                                                  const IdSet& ids);
std::vector<const CohortPerson*> persons_without_ids(const std::vector<CohortPerson>& persons,
                                                     const IdSet& ids);

// Signed difference of means over the pooled sample standard deviation; 0.0 when either list
// is empty or the pooled variance is 0 or not finite.
double standardized_mean_difference(std::span<const double> cases, std::span<const double> others);

// The largest absolute difference between the two lists' shares of any one text.
double max_abs_proportion_difference(std::span<const std::string_view> cases,
                                     std::span<const std::string_view> others);

}  // namespace tolvane
