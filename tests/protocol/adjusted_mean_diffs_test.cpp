#include "tolvane/src/protocol/adjusted_mean_diffs.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/panel/panel_fixture.hpp"
#include "tests/protocol/row_reference.hpp"
#include "tests/protocol/small_panel.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

TEST(ModelDesign, ColumnsOfARow) {
  PanelFixture fx;
  const PanelRow male_case =
      fx.row({.is_case = true, .sex = "male", .year = 2013, .index_year = 2010, .total = 5.0});
  const PanelRow other_control = fx.row({.is_case = false, .sex = "Male", .year = 2010});
  const PanelRow padded = fx.row({.unit = "B", .sex = " male"});
  EXPECT_EQ(design_matrix_value(male_case, 0), 1.0);
  EXPECT_EQ(design_matrix_value(male_case, 1), 1.0);
  EXPECT_EQ(design_matrix_value(male_case, 2), 3.0);
  EXPECT_EQ(design_matrix_value(male_case, 3), 1.0);
  EXPECT_EQ(design_matrix_value(male_case, 4), 0.0);
  EXPECT_EQ(design_matrix_value(other_control, 1), 0.0);
  EXPECT_EQ(design_matrix_value(other_control, 3), 0.0);
  EXPECT_EQ(design_matrix_value(padded, 3), 0.0);
}

TEST(ModelDesign, SelectorsPickTheStoredCost) {
  PanelFixture fx;
  const PanelRow row = fx.row({.total = 10.0,
                               .fraction = 0.5,
                               .lpr = 1.0,
                               .lmdb = 2.0,
                               .primary_care = 3.0,
                               .hospital_drugs = 4.0});
  EXPECT_EQ(outcome_value(row, outcome::total), 10.0);  // not scaled by year_fraction
  EXPECT_EQ(outcome_value(row, outcome::lpr), 1.0);
  EXPECT_EQ(outcome_value(row, outcome::lmdb), 2.0);
  EXPECT_EQ(outcome_value(row, outcome::primary_care), 3.0);
  EXPECT_EQ(outcome_value(row, outcome::hospital_drugs), 4.0);
}

// Expectations from R 4.x on the same 24 rows (testing::small_panel_params):
//   glm(z ~ case + ysi + male, binomial), glm(cost ~ ..., Gamma(link = "log")) on cost > 0,
//   lm(log(cost) ~ ...) on cost > 0 with smearing = mean(exp(residuals));
//   estimate = mean over rows of prediction with case = 1 minus prediction with case = 0.
TEST(FitAdjustedMeanDiffs, MatchesIndependentFits) {
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(testing::small_panel_params());
  const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(rows, outcome::total);
  EXPECT_EQ(est.n_rows, 24u);
  EXPECT_EQ(est.n_positive, 16u);
  ASSERT_TRUE(est.two_part.has_value());
  ASSERT_TRUE(est.lognormal.has_value());
  // The fits stop at a coefficient change below 1e-6, R much later.
  EXPECT_NEAR(*est.two_part, 1062.4841445690527, 1e-4);
  EXPECT_NEAR(*est.lognormal, 1278.4541725525869, 1e-7);
}

// Same rows on the design without years since index (intercept, case, male), as the
// cumulative endpoints use: R gives 1087.7061981898523 and 1367.5177977781489.
TEST(FitAdjustedMeanDiffs, UnitDesignMatchesIndependentFits) {
  std::vector<UnitObservation> units;
  for (const RowParams& param : testing::small_panel_params()) {
    units.push_back({param.is_case, param.sex == "male", param.total});
  }
  const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(build_unit_sample(units)).front();
  ASSERT_TRUE(est.two_part.has_value());
  ASSERT_TRUE(est.lognormal.has_value());
  EXPECT_NEAR(*est.two_part, 1087.7061981898523, 1e-4);
  EXPECT_NEAR(*est.lognormal, 1367.5177977781489, 1e-7);
}

// The pattern path against the plain definition on the rows, on samples where both models
// fit and where they fail: the same failures and estimates within 1e-12.
TEST(FitAdjustedMeanDiffs, EqualsTheFitsOnTheRows) {
  struct Case {
    const char* name;
    void (*change)(RowParams&);
  };
  const Case cases[] = {
      {"small panel", [](RowParams&) {}},
      {"every case positive",
       [](RowParams& s) { s.total = s.is_case && s.total == 0.0 ? 70.0 : s.total; }},
      {"years since index all 0", [](RowParams& s) { s.year = s.index_year; }},
      {"every outcome 0", [](RowParams& s) { s.total = 0.0; }},
      {"one negative outcome", [](RowParams& s) { s.total = s.total == 1200 ? -1.0 : s.total; }},
      {"unequal years since index", [](RowParams& s) { s.year += s.is_case ? 2 : 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowParams> params = testing::small_panel_params();
    for (RowParams& param : params) c.change(param);
    PanelFixture fx;
    const std::vector<PanelRow> rows = fx.rows(params);
    const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(rows, outcome::total);
    const AdjustedMeanDiffs expected =
        testing::reference_estimates(testing::row_model_input(rows, outcome::total));
    EXPECT_TRUE(testing::close(est.two_part, expected.two_part, 1e-12));
    EXPECT_TRUE(testing::close(est.lognormal, expected.lognormal, 1e-12));
    EXPECT_EQ(est.n_rows, expected.n_rows);
    EXPECT_EQ(est.n_positive, expected.n_positive);
  }
  std::vector<UnitObservation> units;
  for (const RowParams& param : testing::small_panel_params()) {
    units.push_back({param.is_case, param.sex == "male", param.total});
  }
  const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(build_unit_sample(units)).front();
  const AdjustedMeanDiffs expected = testing::reference_estimates(testing::unit_model_input(units));
  EXPECT_TRUE(testing::close(est.two_part, expected.two_part, 1e-12));
  EXPECT_TRUE(testing::close(est.lognormal, expected.lognormal, 1e-12));
}

TEST(FitAdjustedMeanDiffs, EmptySampleFitsNothing) {
  const AdjustedMeanDiffs est = fit_adjusted_mean_diffs({}, outcome::total);
  EXPECT_FALSE(est.two_part.has_value());
  EXPECT_FALSE(est.lognormal.has_value());
  EXPECT_EQ(est.n_rows, 0u);
  EXPECT_EQ(est.n_positive, 0u);
}

// Samples on which the design is singular or the outcome has no positive value: both
// estimates absent, the counts still real.
TEST(FitAdjustedMeanDiffs, DegenerateSamplesGiveNoEstimates) {
  struct Case {
    const char* name;
    void (*change)(RowParams&);
    uint64_t n_positive;
  };
  const Case cases[] = {
      {"every outcome 0", [](RowParams& s) { s.total = 0.0; }, 0},
      {"cases only", [](RowParams& s) { s.is_case = true; }, 16},
      {"years since index all 0", [](RowParams& s) { s.year = s.index_year; }, 16},
      {"every row male", [](RowParams& s) { s.sex = "male"; }, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowParams> params = testing::small_panel_params();
    for (RowParams& param : params) c.change(param);
    PanelFixture fx;
    const std::vector<PanelRow> rows = fx.rows(params);
    const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(rows, outcome::total);
    EXPECT_FALSE(est.two_part.has_value());
    EXPECT_FALSE(est.lognormal.has_value());
    EXPECT_EQ(est.n_rows, 24u);
    EXPECT_EQ(est.n_positive, c.n_positive);
  }
}

// Every case positive: the case flag separates the logistic part, which does not converge;
// the log-normal model is unaffected.
TEST(FitAdjustedMeanDiffs, SeparatedLogisticPartLosesOnlyTheTwoPartEstimate) {
  std::vector<RowParams> params = testing::small_panel_params();
  for (RowParams& param : params) {
    if (param.is_case && param.total == 0.0) param.total = 500.0;
  }
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(params);
  const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(rows, outcome::total);
  EXPECT_FALSE(est.two_part.has_value());
  ASSERT_TRUE(est.lognormal.has_value());
  EXPECT_GT(*est.lognormal, 0.0);
}

}  // namespace
}  // namespace tolvane
