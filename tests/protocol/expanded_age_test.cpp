/*
 * Tests the expanded-age table, which reports case and control mean costs, with their difference
 * and ratio, in three diagnosis-age bands. expanded_age_rows gets hand-built panel rows to check
 * banding and averaging. run_expanded_age_analysis runs end to end on no persons and on a small
 * matched cohort.
 */
#include "tolvane/src/protocol/expanded_age.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/panel/panel_fixture.hpp"
#include "tests/protocol/small_cohort.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

TEST(ExpandedAgeRows, BandsByAgeAtDiagnosis) {
  PanelFixture fx;
  std::vector<PanelRow> panel;
  // Costs are powers of two, so each band's mean shows which rows it took: age -3 joins age 5 in
  // 0-5, while age 18 and a missing age fall in no band.
  const std::pair<std::optional<int32_t>, double> case_rows[] = {
      {5, 1.0},   {6, 2.0}, {11, 4.0}, {12, 8.0}, {17, 16.0}, {18, 32.0}, {std::nullopt, 64.0},
      {-3, 128.0}};
  for (const auto& [age, cost] : case_rows) {
    panel.push_back(fx.row({.unit = "U" + std::to_string(cost), .total = cost, .dx_age = age}));
  }
  // A control cost of 10 with fraction 0.5 counts as 5, so the controls average (5 + 30) / 2 =
  // 17.5.
  panel.push_back(fx.row({.is_case = false, .total = 10.0, .fraction = 0.5, .dx_age = 5}));
  panel.push_back(fx.row({.is_case = false, .total = 30.0, .dx_age = 5}));

  const std::vector<ExpandedAgeRow> rows = expanded_age_rows(panel);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].dx_age_band, "0-5");
  EXPECT_EQ(rows[0].scd, (1.0 + 128.0) / 2.0);
  EXPECT_EQ(rows[0].non_scd, (5.0 + 30.0) / 2.0);
  EXPECT_EQ(rows[0].diff, 64.5 - 17.5);
  EXPECT_EQ(rows[0].ratio, 64.5 / 17.5);
  EXPECT_EQ(rows[1].dx_age_band, "6-11");
  EXPECT_EQ(rows[1].scd, 3.0);
  // Band 6-11 has no controls, so its control mean is 0 and its ratio is 0 instead of a division
  // by zero.
  EXPECT_EQ(rows[1].non_scd, 0.0);
  EXPECT_EQ(rows[1].diff, 3.0);
  EXPECT_EQ(rows[1].ratio, 0.0);
  EXPECT_EQ(rows[2].dx_age_band, "12-17");
  EXPECT_EQ(rows[2].scd, 12.0);
}

TEST(ExpandedAge, NoPairsGiveThreeRowsOfZeros) {
  const std::vector<ExpandedAgeRow> rows =
      run_expanded_age_analysis({}, MatchingSubjects({}, RunConfig{}, 17), FollowUpMap{}, {2010},
                                WeightedCostMap{}, RunConfig{});
  ASSERT_EQ(rows.size(), 3u);
  for (const ExpandedAgeRow& row : rows) {
    EXPECT_EQ(row.scd, 0.0);
    EXPECT_EQ(row.non_scd, 0.0);
    EXPECT_EQ(row.diff, 0.0);
    EXPECT_EQ(row.ratio, 0.0);
  }
}

// Cases diagnosed at 2, 8 and 14 are all matched under the expanded limit; a case costs ten
// times its controls in every year, and controls share their case's follow-up years.
TEST(ExpandedAge, MatchesUpToTheExpandedLimit) {
  const testing::SmallCohort cohort = testing::small_cohort();
  const RunConfig config;
  const std::vector<ExpandedAgeRow> rows = run_expanded_age_analysis(
      cohort.persons, MatchingSubjects(cohort.persons, config, config.expanded_max_age_dx),
      FollowUpMap{}, cohort.analysis_years, cohort.costs, config);
  ASSERT_EQ(rows.size(), 3u);
  for (const ExpandedAgeRow& row : rows) {
    SCOPED_TRACE(row.dx_age_band);
    EXPECT_GT(row.scd, 0.0);
    EXPECT_NEAR(row.ratio, 10.0, 1e-12);
    // A ratio of 10 means the controls cost scd / 10, so diff = scd - 0.1 scd = 0.9 scd.
    EXPECT_NEAR(row.diff, 0.9 * row.scd, 1e-9);
  }
}

}  // namespace
}  // namespace tolvane
