/*
 * Checks select_matched_panel_rows and compute_primary_outcomes on small hand-built panels.
 * Full-cohort rows are left out. The annual endpoint averages total times year fraction over the
 * rows of each arm. The cumulative endpoint sums each unit's discounted rows and averages over
 * units, giving one row per configured discount rate after the annual row. Cases without controls,
 * NaN control costs and the keying of units are covered too.
 */
#include "tolvane/src/protocol/primary_outcomes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/panel/panel_fixture.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

TEST(SelectMatchedPanelRows, KeepsMatchedRowsInPanelOrder) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows({
      {.unit = "F1", .matched = false},
      {.unit = "A-001", .total = 1.0},
      {.unit = "F2", .matched = false},
      {.unit = "A-001", .is_case = false, .total = 2.0},
  });
  // The result points into panel, so panel must outlive it.
  const std::vector<const PanelRow*> matched = select_matched_panel_rows(panel);
  ASSERT_EQ(matched.size(), 2u);
  EXPECT_EQ(matched[0], &panel[1]);
  EXPECT_EQ(matched[1], &panel[3]);
}

TEST(PrimaryOutcomes, FullCohortRowsOnlyGiveNoRows) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows({{.unit = "F1", .matched = false, .total = 5.0}});
  EXPECT_TRUE(compute_primary_outcomes(panel, RunConfig{}).empty());
}

// Two pairs: the annual mean is per row, the cumulative mean per unit, with discounting by
// years since index and the entry-year cut-off on the unit's first row.
TEST(PrimaryOutcomes, AnnualPerRowAndCumulativePerUnit) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows({
      {.unit = "F1", .matched = false, .total = 1000.0},
      // Case of pair A: two rows, index year 2014 (enters).
      {.unit = "A-001", .year = 2014, .index_year = 2014, .total = 100.0},
      {.unit = "A-001", .year = 2015, .index_year = 2014, .total = 110.0, .fraction = 0.5},
      // Control of pair A: one row.
      {.unit = "A-001", .is_case = false, .year = 2014, .index_year = 2014, .total = 40.0},
      // Case of pair B enters in 2015: annual only.
      {.unit = "B-001", .year = 2015, .index_year = 2015, .total = 60.0},
      {.unit = "B-001", .is_case = false, .year = 2015, .index_year = 2015, .total = 20.0},
  });
  RunConfig config;
  config.discount_rates = {0.0, 0.1, 0.0};
  config.cumulative_entry_end_year = 2014;
  const auto rows = compute_primary_outcomes(panel, config);
  // One annual row plus one row per discount rate.
  ASSERT_EQ(rows.size(), 4u);

  EXPECT_EQ(rows[0].endpoint, "annual_mean_cost_per_person_year");
  EXPECT_FALSE(rows[0].discount_rate.has_value());
  // The half-year 2015 row counts 110 × 0.5 = 55; pair B counts in the annual mean even though it
  // enters too late for the cumulative one.
  EXPECT_DOUBLE_EQ(rows[0].scd_value, (100.0 + 55.0 + 60.0) / 3.0);
  EXPECT_DOUBLE_EQ(rows[0].non_scd_value, 30.0);
  EXPECT_DOUBLE_EQ(rows[0].diff, rows[0].scd_value - 30.0);
  EXPECT_DOUBLE_EQ(rows[0].ratio, rows[0].scd_value / 30.0);

  const double undiscounted = 155.0;
  // The 2015 row is one year after index year 2014, so at rate 0.1 it is divided by 1.1; pair B
  // (index 2015, after the 2014 cut-off) adds nothing.
  const double discounted = 100.0 + 55.0 / 1.1;
  const double expected_case[] = {undiscounted, discounted, undiscounted};
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].endpoint, "cumulative_10y_mean_cost");
    // Rows follow discount_rates in order, the repeated 0.0 included.
    EXPECT_EQ(rows[i].discount_rate, config.discount_rates[i - 1]);
    EXPECT_DOUBLE_EQ(rows[i].scd_value, expected_case[i - 1]);
    EXPECT_DOUBLE_EQ(rows[i].non_scd_value, 40.0);
    EXPECT_DOUBLE_EQ(rows[i].ratio, expected_case[i - 1] / 40.0);
  }
}

TEST(PrimaryOutcomes, CasesOnlyGiveZeroControlAndRatio) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows({{.unit = "A-001", .total = 80.0}});
  const auto rows = compute_primary_outcomes(panel, RunConfig{});
  // The default config also gives four rows.
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.scd_value, 80.0);
    EXPECT_EQ(row.non_scd_value, 0.0);
    EXPECT_EQ(row.diff, 80.0);
    // With no control, the control mean is 0 and the ratio is reported as 0 rather than as a
    // division by zero.
    EXPECT_EQ(row.ratio, 0.0);
  }
}

TEST(PrimaryOutcomes, NanControlMeanStillDivides) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows({
      {.unit = "A-001", .total = 80.0},
      {.unit = "A-001", .is_case = false, .total = NAN},
  });
  const auto rows = compute_primary_outcomes(panel, RunConfig{});
  ASSERT_FALSE(rows.empty());
  // NaN is not dropped: it carries into both the ratio and the difference.
  EXPECT_TRUE(std::isnan(rows[0].ratio));
  EXPECT_TRUE(std::isnan(rows[0].diff));
}

// A control drawn into two pairs forms two units, each counted once.
TEST(PrimaryOutcomes, UnitsAreKeyedByUnitIdNotPerson) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows({
      {.unit = "A-001", .total = 10.0},
      {.unit = "A-001", .is_case = false, .total = 2.0},
      {.unit = "A-002", .is_case = false, .total = 4.0},
      {.unit = "A-001", .is_case = false, .year = 2011, .total = 6.0},
  });
  RunConfig config;
  config.discount_rates = {0.0};
  const auto rows = compute_primary_outcomes(panel, config);
  ASSERT_EQ(rows.size(), 2u);
  // Unit A-001's control sums its 2010 and 2011 rows, 2 + 6 = 8, and unit A-002's control gives 4,
  // so their mean is 6.
  EXPECT_DOUBLE_EQ(rows[1].non_scd_value, (8.0 + 4.0) / 2.0);
}

}  // namespace
}  // namespace tolvane
