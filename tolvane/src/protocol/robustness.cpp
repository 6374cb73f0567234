#include "tolvane/src/protocol/robustness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "tolvane/src/matching/matching_flow.hpp"
#include "tolvane/src/protocol/case_control_means.hpp"
#include "tolvane/src/protocol/percentile_position.hpp"

namespace tolvane {
namespace {

// Ascending with NaN after every number: plain < is no strict weak order once NaN appears.
bool nan_last_less(double a, double b) {
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

double annual_cost(const PanelRow& row) {
  return row.total_cost() * row.year_fraction;
}

template <class Keep, class Value>
double gap_over(const std::vector<PanelRow>& panel, Keep keep, Value value) {
  CaseControlMeans means;
  for (const PanelRow& row : panel) {
    if (keep(row)) means.add(row.is_case(), value(row));
  }
  return means.gap();
}

void append_percentile_rows(std::vector<RobustnessRow>& out, const std::vector<PanelRow>& panel) {
  const double p99 = cost_p99(panel);
  const auto all = [](const PanelRow&) { return true; };
  const auto capped = [p99](const PanelRow& row) {
    const double cost = row.total_cost();
    return (cost > p99 || std::isnan(cost) ? p99 : cost) * row.year_fraction;
  };
  const auto at_most_p99 = [p99](const PanelRow& row) { return row.total_cost() <= p99; };
  out.push_back({"winsorized_99", "annual_mean_gap", gap_over(panel, all, capped)});
  out.push_back({"trim_top_1pct", "annual_mean_gap", gap_over(panel, at_most_p99, annual_cost)});
}

std::optional<int32_t> first_cost_year(const PersonYearCostMap& costs) {
  std::optional<int32_t> first;
  costs.for_each([&first](std::string_view, int32_t year, const PersonYearCost&) {
    if (!first || year < *first) first = year;
  });
  return first;
}

void append_lookback_rows(std::vector<RobustnessRow>& out, const std::vector<PanelRow>& panel,
                          int32_t first_year) {
  // Saturates rather than overflowing on absurd years.
  const int32_t cutoff = static_cast<int32_t>(
      std::min<int64_t>(int64_t{first_year} + 5, std::numeric_limits<int32_t>::max()));
  const auto late_entry = [cutoff](const PanelRow& row) { return row.index_year >= cutoff; };
  out.push_back(
      {"full_lookback_proxy", "annual_mean_gap", gap_over(panel, late_entry, annual_cost)});
  out.push_back({"full_lookback_proxy", "entry_year_cutoff", static_cast<double>(cutoff)});
}

void append_matching_rows(std::vector<RobustnessRow>& out, const std::string& analysis,
                          const std::vector<CohortPerson>& persons, const RunConfig& config) {
  const MatchingFlowOutput run = run_matching_flow(persons, config, config.primary_max_age_dx);
  out.push_back({analysis, "pairs", static_cast<double>(run.pairs.size())});
  out.push_back({analysis, "matched_cases", static_cast<double>(run.matched_case_ids.size())});
}

}  // namespace

double cost_p99(const std::vector<PanelRow>& panel) {
  std::vector<double> costs;
  costs.reserve(panel.size());
  for (const PanelRow& row : panel) costs.push_back(row.total_cost());
  const size_t p = percentile_position(costs.size(), 0.99);
  std::nth_element(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(p), costs.end(),
                   nan_last_less);
  return costs[p];
}

std::vector<RobustnessRow> run_robustness_analyses(const std::vector<CohortPerson>& persons,
                                                   const PersonYearCostMap& costs,
                                                   const std::vector<PanelRow>& matched_panel,
                                                   const RunConfig& config) {
  std::vector<RobustnessRow> out;
  if (!matched_panel.empty()) {
    append_percentile_rows(out, matched_panel);
    if (const auto first_year = first_cost_year(costs)) {
      append_lookback_rows(out, matched_panel, *first_year);
    }
  }
  RunConfig ratio_1 = config;
  ratio_1.match_ratios = {1};
  append_matching_rows(out, "matching_ratio_1", persons, ratio_1);
  RunConfig ratio_2 = config;
  ratio_2.match_ratios = {2};
  append_matching_rows(out, "matching_ratio_2", persons, ratio_2);
  RunConfig caliper_15 = config;
  caliper_15.match_caliper_days = 15;
  append_matching_rows(out, "matching_caliper_15", persons, caliper_15);
  return out;
}

}  // namespace tolvane
