/*
 * Builds the sensitivity rows for the matched comparison from four tasks on the pool. The first
 * task works on the matched panel. It computes the case-control annual mean gap with costs capped
 * at the 99th percentile, the gap with rows above that percentile dropped, and the gap among rows
 * whose index year is at least five years after the first cost year. The other three tasks re-run
 * matching on the shared subjects with ratio 1, ratio 2 or a 15-day caliper, and report counts of
 * pairs and matched cases. The results are taken one at a time until no task is pending.
 */
#include "tolvane/src/protocol/robustness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "tolvane/src/inputs/analysis_years.hpp"
#include "tolvane/src/matching/matching_flow.hpp"
#include "tolvane/src/protocol/case_control_means.hpp"
#include "tolvane/src/protocol/percentile_position.hpp"

namespace tolvane {
namespace {

// Ascending with NaN after every number: plain < is no strict weak order once NaN appears.
bool nan_last_less(double a, double b) {
  // NaN is never less than anything and every number is less than NaN, so NaNs gather at the end
  // and compare equivalent to each other.
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

// The annual cost of one person-year row is its total cost scaled by the fraction of the year the
// row covers, so 1200 at year_fraction 0.5 gives 600.
double annual_cost(const PanelRow& row) {
  return row.total_cost() * row.year_fraction;
}

// Feeds every row that passes Keep into CaseControlMeans, split by case status with Value as its
// amount, and returns the resulting gap.
template <class Keep, class Value>
double gap_over(std::span<const PanelRow> panel, Keep keep, Value value) {
  CaseControlMeans means;
  for (const PanelRow& row : panel) {
    if (keep(row)) means.add(row.is_case(), value(row));
  }
  return means.gap();
}

void append_percentile_rows(std::vector<RobustnessRow>& out, std::span<const PanelRow> panel) {
  // Computed once and captured by value in both lambdas; the caller runs this only on a non-empty
  // panel, as cost_p99 requires.
  const double p99 = cost_p99(panel);
  const auto all = [](const PanelRow&) { return true; };
  const auto capped = [p99](const PanelRow& row) {
    const double cost = row.total_cost();
    // Costs above p99, and NaN costs, are replaced by p99 before scaling, so no row is lost; with
    // p99 = 5000, a cost of 9000 at fraction 0.5 counts as 2500.
    return (cost > p99 || std::isnan(cost) ? p99 : cost) * row.year_fraction;
  };
  // Rows with a cost above p99 are left out, and a NaN cost fails the <= test and is left out too.
  const auto at_most_p99 = [p99](const PanelRow& row) { return row.total_cost() <= p99; };
  out.push_back({"winsorized_99", "annual_mean_gap", gap_over(panel, all, capped)});
  out.push_back({"trim_top_1pct", "annual_mean_gap", gap_over(panel, at_most_p99, annual_cost)});
}

// Gives the earliest year with a cost entry, or nullopt when there are none, in which case the
// look-back rows are skipped.
std::optional<int32_t> first_cost_year(const WeightedCostMap& costs) {
  const std::vector<int32_t> years = entry_years(costs);
  if (years.empty()) return std::nullopt;
  return *std::ranges::min_element(years);
}

void append_lookback_rows(std::vector<RobustnessRow>& out, std::span<const PanelRow> panel,
                          int32_t first_year) {
  // Saturates rather than overflowing on absurd years.
  const int32_t cutoff = static_cast<int32_t>(
      std::min<int64_t>(int64_t{first_year} + 5, std::numeric_limits<int32_t>::max()));
  // With first_year 2010 the cutoff is 2015, so only rows indexed in 2015 or later enter the gap.
  const auto late_entry = [cutoff](const PanelRow& row) { return row.index_year >= cutoff; };
  out.push_back(
      {"full_lookback_proxy", "annual_mean_gap", gap_over(panel, late_entry, annual_cost)});
  // The cutoff itself is written as a row, so the output shows which restriction was applied.
  out.push_back({"full_lookback_proxy", "entry_year_cutoff", static_cast<double>(cutoff)});
}

// The three re-runs differ only in ratios or caliper, so they share one subject list, and
// each draws from its own generator, so they run side by side.
void add_matching_runs(brindel::OrderedTasks<std::vector<RobustnessRow>>& tasks,
                       const MatchingSubjects& subjects, const RunConfig& config) {
  // Each task keeps a reference to subjects, so subjects must outlive the tasks; the analysis name
  // and the variant config are moved into the task.
  const auto add = [&](std::string analysis, RunConfig variant) {
    tasks.add([&subjects, analysis = std::move(analysis), variant = std::move(variant)] {
      const MatchingFlowOutput run = match_subjects(subjects, variant);
      return std::vector<RobustnessRow>{
          {analysis, "pairs", static_cast<double>(run.pairs.size())},
          {analysis, "matched_cases", static_cast<double>(run.matched_case_ids.size())}};
    });
  };
  RunConfig ratio_1 = config;
  ratio_1.match_ratios = {1};
  add("matching_ratio_1", std::move(ratio_1));
  RunConfig ratio_2 = config;
  ratio_2.match_ratios = {2};
  add("matching_ratio_2", std::move(ratio_2));
  // Each variant copies the full config and changes a single setting, so the caliper run keeps the
  // configured ratios.
  RunConfig caliper_15 = config;
  caliper_15.match_caliper_days = 15;
  add("matching_caliper_15", std::move(caliper_15));
}

}  // namespace

// The costs are copied because nth_element reorders them; only position p ends up holding the
// value a full sort would put there.
double cost_p99(std::span<const PanelRow> panel) {
  std::vector<double> costs;
  costs.reserve(panel.size());
  for (const PanelRow& row : panel) costs.push_back(row.total_cost());
  // percentile_position turns the count and 0.99 into an index into the ascending order.
  const size_t p = percentile_position(costs.size(), 0.99);
  std::nth_element(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(p), costs.end(),
                   nan_last_less);
  return costs[p];
}

std::vector<RobustnessRow> run_robustness_analyses(const MatchingSubjects& subjects,
                                                   const WeightedCostMap& costs,
                                                   std::span<const PanelRow> matched_panel,
                                                   const RunConfig& config,
                                                   brindel::WorkerPool& pool) {
  // The panel analyses are added as the first task, ahead of the matching runs.
  brindel::OrderedTasks<std::vector<RobustnessRow>> tasks(pool);
  tasks.add([&] {
    std::vector<RobustnessRow> out;
    // An empty panel gives no percentile or look-back rows, which keeps cost_p99 away from an
    // empty vector; the matching runs still go ahead.
    if (!matched_panel.empty()) {
      append_percentile_rows(out, matched_panel);
      if (const auto first_year = first_cost_year(costs)) {
        append_lookback_rows(out, matched_panel, *first_year);
      }
    }
    return out;
  });
  add_matching_runs(tasks, subjects, config);
  std::vector<RobustnessRow> out;
  // Moves each result's rows onto the output until no task is left pending.
  while (tasks.pending() > 0) {
    for (RobustnessRow& row : tasks.take()) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace tolvane
