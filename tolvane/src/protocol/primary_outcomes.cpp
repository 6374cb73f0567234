/*
 * Computes the primary endpoint rows on the matched panel rows. The first row holds case and
 * control means of total cost weighted by year fraction; after it comes one row per discount rate
 * with means of discounted cost per unit group. The rows are filtered to matched ones first,
 * grouped into units once, and the same groups serve every rate.
 */
#include "tolvane/src/protocol/primary_outcomes.hpp"

#include "tolvane/src/protocol/case_control_means.hpp"
#include "tolvane/src/protocol/unit_groups.hpp"

namespace tolvane {
namespace {

ProtocolPrimaryOutcomeRow outcome_row(std::string endpoint, std::optional<double> rate,
                                      const CaseControlMeans& means) {
  const double scd = means.case_mean();
  const double non_scd = means.control_mean();
  return {std::move(endpoint), rate, scd, non_scd, scd - non_scd, case_control_ratio(scd, non_scd)};
}

ProtocolPrimaryOutcomeRow annual_row(const std::vector<const PanelRow*>& rows) {
  CaseControlMeans means;
  for (const PanelRow* row : rows)
    means.add(row->is_case(), row->total_cost() * row->year_fraction);
  return outcome_row("annual_mean_cost_per_person_year", std::nullopt, means);
}

ProtocolPrimaryOutcomeRow cumulative_row(const std::vector<UnitGroup>& units, double rate,
                                         int32_t entry_end_year) {
  CaseControlMeans means;
  for (const UnitGroup& unit : units) {
    // A unit that enters_cumulative rejects for the entry end year is left out of both sides.
    if (!enters_cumulative(unit, entry_end_year)) continue;
    // The unit's side comes from its first row's case flag.
    means.add(unit.first().is_case(), discounted_unit_cost(unit, rate));
  }
  return outcome_row("cumulative_10y_mean_cost", rate, means);
}

}  // namespace

std::vector<const PanelRow*> select_matched_panel_rows(const std::vector<PanelRow>& panel) {
  std::vector<const PanelRow*> matched;
  for (const PanelRow& row : panel) {
    if (row.cohort_type() == "matched") matched.push_back(&row);
  }
  return matched;
}

std::vector<ProtocolPrimaryOutcomeRow> compute_primary_outcomes(const std::vector<PanelRow>& panel,
                                                                const RunConfig& config) {
  const std::vector<const PanelRow*> matched = select_matched_panel_rows(panel);
  // Without matched rows the result is empty rather than a set of rows with zero means.
  if (matched.empty()) return {};
  std::vector<ProtocolPrimaryOutcomeRow> result{annual_row(matched)};
  const std::vector<UnitGroup> units = group_units(matched);
  for (double rate : config.discount_rates) {
    result.push_back(cumulative_row(units, rate, config.cumulative_entry_end_year));
  }
  return result;
}

}  // namespace tolvane
