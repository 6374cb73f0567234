/*
 * Tests cost_p99 and run_robustness_analyses. cost_p99 sorts totals ascending and takes the value
 * at the rounded 99th-percentile position. run_robustness_analyses gives the winsorized and
 * trimmed gaps, then the two lookback rows only when the panel is non-empty and the cost map has
 * entries, then two rows for each of three matching re-runs. The matching rows come in the same
 * order whether they run on the caller or on a pool.
 */
#include "tolvane/src/protocol/robustness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/panel/panel_fixture.hpp"
#include "tests/protocol/small_cohort.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

// Default params make every row the same matched case unit, so only the totals differ.
std::vector<PanelRow> rows_with_costs(PanelFixture& fx, std::vector<double> costs) {
  std::vector<PanelRow> rows;
  for (double cost : costs) rows.push_back(fx.row({.total = cost}));
  return rows;
}

// The subjects of an empty cohort: every re-run matches nothing.
MatchingSubjects no_subjects() {
  return MatchingSubjects({}, RunConfig{}, 5);
}

std::vector<double> ramp(int n) {
  std::vector<double> costs;
  for (int i = n; i >= 1; --i) costs.push_back(i);  // descending: the sort must happen
  return costs;
}

TEST(CostP99, RoundedPositionOfAscendingCosts) {
  struct Case {
    const char* name;
    std::vector<double> costs;
    double p99;
  };
  std::vector<double> with_nan = ramp(100);
  // This gives 101 values with a NaN among them: position 100 × 0.99 = 99 falls on the value 100
  // when NaN sorts last.
  with_nan.insert(with_nan.begin() + 40, NAN);
  const Case cases[] = {
      {"n = 100: 98.01 gives the second largest", ramp(100), 99.0},
      {"n = 51: 49.5 goes up to the largest", ramp(51), 51.0},
      {"n = 2: the larger", {3.0, 8.0}, 8.0},
      {"n = 1: its own cost", {4.5}, 4.5},
      {"NaN sorts after every number", with_nan, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelFixture fx;
    // For example, with n = 100, position 99 × 0.99 = 98.01 rounds to 98, which holds 99 in the
    // sorted ramp.
    EXPECT_EQ(cost_p99(rows_with_costs(fx, c.costs)), c.p99);
  }
}

double value_of(const std::vector<RobustnessRow>& rows, std::string_view analysis,
                std::string_view metric) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const RobustnessRow& r) {
    return r.analysis == analysis && r.metric == metric;
  });
  EXPECT_NE(it, rows.end()) << analysis << " " << metric;
  // A missing row fails the expectation and returns NaN, so the caller's comparison fails too.
  return it == rows.end() ? NAN : it->value;
}

// 98 control rows of cost 1 and two case rows of 10 (half year) and 1000: P99 is 10.
TEST(Robustness, CappedTrimmedAndLookbackGaps) {
  PanelFixture fx;
  std::vector<PanelRow> panel;
  for (int i = 0; i < 98; ++i) {
    // Control index years cycle through 2005, 2006 and 2007.
    panel.push_back(fx.row({.is_case = false, .index_year = 2005 + i % 3, .total = 1.0}));
  }
  panel.push_back(fx.row({.index_year = 2006, .total = 10.0, .fraction = 0.5}));
  panel.push_back(fx.row({.index_year = 2005, .total = 1000.0}));
  // Two cost entries, with years 2003 and 2001, make the lookback rows appear.
  WeightedCostMap costs;
  costs.touch("a", 2003);
  costs.touch("b", 2001);

  const auto rows = run_robustness_analyses(no_subjects(), costs, panel, RunConfig{});
  // Two cost-gap rows, two lookback rows and six matching rows.
  ASSERT_EQ(rows.size(), 10u);
  // Capped at P99 = 10, the cases give 10 × 0.5 = 5 and 10; their mean of 7.5, less the control
  // mean of 1, is 6.5.
  EXPECT_EQ(value_of(rows, "winsorized_99", "annual_mean_gap"), (5.0 + 10.0) / 2.0 - 1.0);
  // Trimming drops the 1000 row, which is above P99, leaving the half-year case at 5.
  EXPECT_EQ(value_of(rows, "trim_top_1pct", "annual_mean_gap"), 5.0 - 1.0);
  // Entry from 2006 on: the half-year case row and the controls of 2006 and 2007.
  EXPECT_EQ(value_of(rows, "full_lookback_proxy", "annual_mean_gap"), 5.0 - 1.0);
  EXPECT_EQ(value_of(rows, "full_lookback_proxy", "entry_year_cutoff"), 2006.0);
}

TEST(Robustness, EmptyPanelGivesOnlyTheSixMatchingRows) {
  WeightedCostMap costs;
  costs.touch("a", 2001);
  const auto rows = run_robustness_analyses(no_subjects(), costs, {}, RunConfig{});
  const std::pair<const char*, const char*> expected[] = {
      {"matching_ratio_1", "pairs"},    {"matching_ratio_1", "matched_cases"},
      {"matching_ratio_2", "pairs"},    {"matching_ratio_2", "matched_cases"},
      {"matching_caliper_15", "pairs"}, {"matching_caliper_15", "matched_cases"}};
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rows[i].analysis, expected[i].first);
    EXPECT_EQ(rows[i].metric, expected[i].second);
    // With no subjects, each count is zero.
    EXPECT_EQ(rows[i].value, 0.0);
  }
}

TEST(Robustness, NoCostEntriesLeaveOutTheLookbackRows) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = rows_with_costs(fx, {1.0, 2.0});
  const auto rows = run_robustness_analyses(no_subjects(), WeightedCostMap{}, panel, RunConfig{});
  // Without cost entries the two lookback rows are gone, so the matching rows start at index 2.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[2].analysis, "matching_ratio_1");
}

// Only the age-2 case is eligible under the primary limit; it has five controls, two of
// them born more than 15 days away.
// Run on the caller and side by side on a pool, the rows come in the same order.
TEST(Robustness, MatchingReRunsCountPairsAndCases) {
  const testing::SmallCohort cohort = testing::small_cohort();
  const RunConfig config;
  // Subjects are limited by the configured primary maximum diagnosis age.
  const MatchingSubjects subjects(cohort.persons, config, config.primary_max_age_dx);
  brindel::WorkerPool pool(3);
  PanelFixture fx;
  const std::vector<PanelRow> panel = rows_with_costs(fx, {1.0, 2.0, 3.0});
  // The first call runs on the caller and the second on a three-worker pool; both must agree.
  for (const auto& rows : {run_robustness_analyses(subjects, cohort.costs, panel, config),
                           run_robustness_analyses(subjects, cohort.costs, panel, config, pool)}) {
    std::vector<std::string> analyses;
    for (const RobustnessRow& row : rows) analyses.push_back(row.analysis + " " + row.metric);
    EXPECT_EQ(analyses,
              (std::vector<std::string>{
                  "winsorized_99 annual_mean_gap", "trim_top_1pct annual_mean_gap",
                  "full_lookback_proxy annual_mean_gap", "full_lookback_proxy entry_year_cutoff",
                  "matching_ratio_1 pairs", "matching_ratio_1 matched_cases",
                  "matching_ratio_2 pairs", "matching_ratio_2 matched_cases",
                  "matching_caliper_15 pairs", "matching_caliper_15 matched_cases"}));
    EXPECT_EQ(value_of(rows, "matching_ratio_1", "pairs"), 1.0);
    EXPECT_EQ(value_of(rows, "matching_ratio_1", "matched_cases"), 1.0);
    // Ratio 2 gives the one case two controls.
    EXPECT_EQ(value_of(rows, "matching_ratio_2", "pairs"), 2.0);
    EXPECT_EQ(value_of(rows, "matching_ratio_2", "matched_cases"), 1.0);
    // Of the five controls, the three within 15 days remain under the caliper.
    EXPECT_EQ(value_of(rows, "matching_caliper_15", "pairs"), 3.0);
    EXPECT_EQ(value_of(rows, "matching_caliper_15", "matched_cases"), 1.0);
  }
}

}  // namespace
}  // namespace tolvane
