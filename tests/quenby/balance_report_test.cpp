/*
 * Tests build_balance_report and cramers_v on small hand-made groups. The helper with gives a
 * fixture subject named covariates, and pairs wraps a pair list in a MatchResult. Each test reads
 * the "before" figures over all cases and all comparison subjects. It reads the "after" figures
 * over the subjects named in the pairs, where a case paired twice counts twice.
 */
#include "quenby/src/balance/report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "subject_fixture.hpp"

namespace quenby {
namespace {

// Every subject has the same fixture birth date, and each listed value is set under its covariate
// name.
MatchSubject with(const char* id, std::vector<std::pair<const char*, CovariateValue>> values) {
  MatchSubject s = fixture::subject(id, "2010-01-01");
  for (auto& [name, value] : values) s.covariates.set(name, std::move(value));
  return s;
}

// Only the pairs are filled, and every other result field keeps its default.
MatchResult pairs(std::vector<MatchPair> list) {
  MatchResult result;
  result.pairs = std::move(list);
  return result;
}

TEST(BalanceReportTest, NoCovariatesGiveEmptyReport) {
  const BalanceReport report =
      build_balance_report({with("c", {})}, {with("k", {})}, pairs({{"c", "k"}}));
  EXPECT_TRUE(report.numeric.empty());
  EXPECT_TRUE(report.categorical.empty());
}

// Before matching, cases 1 and 3 have mean 2 and population variance 1. Controls 0, 0 and 4 have
// mean 4/3 and variance (16/9 + 16/9 + 64/9) / 3 = 32/9.
TEST(BalanceReportTest, NumericUsesPopulationVarianceAndCountsRepeatedCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<MatchSubject> cases{with("c1", {{"age", 1.0}}), with("c2", {{"age", 3.0}}),
                                        with("c3", {{"age", nan}})};
  const std::vector<MatchSubject> others{with("k1", {{"age", 0.0}}), with("k2", {{"age", 0.0}}),
                                         with("k3", {{"age", 4.0}}), with("k4", {})};
  // c1 has two controls, so it counts twice among the matched cases.
  const BalanceReport report = build_balance_report(
      cases, others, pairs({{"c1", "k1"}, {"c1", "k3"}, {"c2", "k2"}, {"x", "k4"}}));
  ASSERT_EQ(report.numeric.size(), 1u);
  const NumericBalanceRow& row = report.numeric[0];
  EXPECT_EQ(row.covariate, "age");
  EXPECT_DOUBLE_EQ(row.mean_cases_before, 2.0);  // NaN left out
  EXPECT_DOUBLE_EQ(row.mean_controls_before, 4.0 / 3.0);
  // Variances 1 and 32/9: pooled 41/18.
  EXPECT_DOUBLE_EQ(row.smd_before, (2.0 - 4.0 / 3.0) / std::sqrt(41.0 / 18.0));
  EXPECT_DOUBLE_EQ(row.mean_cases_after, 5.0 / 3.0);     // 1, 1, 3
  EXPECT_DOUBLE_EQ(row.mean_controls_after, 4.0 / 3.0);  // 0, 4, 0 (k4 has no value)
  // After matching, cases 1, 1 and 3 have variance 8/9 and controls 0, 4 and 0 have 32/9. The mean
  // difference is 5/3 − 4/3 = 1/3.
  EXPECT_DOUBLE_EQ(row.smd_after, (1.0 / 3.0) / std::sqrt((8.0 / 9.0 + 32.0 / 9.0) / 2.0));
}

// k1 holds score first as a number, so score becomes a numeric row and k2's text does not add a
// categorical row.
TEST(BalanceReportTest, KindComesFromFirstHolderEvenInComparisonGroup) {
  const BalanceReport report = build_balance_report(
      {with("c", {})}, {with("k1", {{"score", 2.5}}), with("k2", {{"score", std::string("hi")}})},
      {});
  ASSERT_EQ(report.numeric.size(), 1u);
  EXPECT_TRUE(report.categorical.empty());
  // No case holds score, so the case mean is 0 rather than NaN.
  EXPECT_EQ(report.numeric[0].mean_cases_before, 0.0);
  EXPECT_EQ(report.numeric[0].smd_before, 0.0);  // pooled variance 0
}

TEST(BalanceReportTest, CategoricalLevelsSharesAndCramersV) {
  const std::vector<MatchSubject> cases{with("c1", {{"sex", std::string("f")}}),
                                        with("c2", {{"sex", std::string("f")}}), with("c3", {})};
  const std::vector<MatchSubject> others{with("k1", {{"sex", std::string("m")}}),
                                         with("k2", {{"sex", std::string("f")}})};
  const BalanceReport report = build_balance_report(cases, others, pairs({{"c1", "k1"}}));
  ASSERT_EQ(report.categorical.size(), 1u);
  const CategoricalBalanceRow& row = report.categorical[0];
  ASSERT_EQ(row.levels.size(), 2u);  // no "missing" level: c3 counts nowhere but in n
  EXPECT_EQ(row.levels[0].level, "f");
  EXPECT_DOUBLE_EQ(row.levels[0].proportion_cases_before, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(row.levels[0].proportion_controls_before, 0.5);
  // s is the sum of the two Bernoulli variances, (2/3)(1/3) = 2/9 for cases and (1/2)(1/2) = 1/4
  // for controls. Halving s gives the pooled variance.
  const double s = 2.0 / 9.0 + 0.25;
  EXPECT_DOUBLE_EQ(row.levels[0].smd_before, (2.0 / 3.0 - 0.5) / std::sqrt(s * 0.5));
  EXPECT_EQ(row.levels[1].level, "m");
  EXPECT_DOUBLE_EQ(row.levels[1].proportion_cases_before, 0.0);
  // Table f: 2 | 1, m: 0 | 1 with N = 4: chi-square 4/3.
  EXPECT_DOUBLE_EQ(row.cramers_v_before, std::sqrt((4.0 / 3.0) / 4.0));
  // After: c1 (f) against k1 (m): complete separation.
  EXPECT_DOUBLE_EQ(row.cramers_v_after, 1.0);
  // Shares of 1 and 0 have no spread: the difference is guarded to 0.
  EXPECT_EQ(row.levels[0].smd_after, 0.0);
  // The only matched control, k1, is "m", so its share of "m" after matching is 1.
  EXPECT_DOUBLE_EQ(row.levels[1].proportion_controls_after, 1.0);
}

TEST(BalanceReportTest, MissingLevelCountsSubjectsWithoutTheCovariate) {
  // Both an explicit MissingCovariate and an absent covariate count under the "missing" level, so
  // every case falls there.
  const std::vector<MatchSubject> cases{with("c1", {{"town", MissingCovariate{}}}), with("c2", {})};
  const std::vector<MatchSubject> others{with("k1", {{"town", std::string("x")}})};
  const BalanceReport report = build_balance_report(cases, others, {});
  ASSERT_EQ(report.categorical.size(), 1u);
  const auto& levels = report.categorical[0].levels;
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].level, "missing");
  EXPECT_DOUBLE_EQ(levels[0].proportion_cases_before, 1.0);
  // With no pairs, both groups after matching are empty, which gives 0.
  EXPECT_EQ(report.categorical[0].cramers_v_after, 0.0);  // empty groups
}

TEST(BalanceReportTest, CramersVOfOneLevelIsZero) {
  // Each argument holds one count per level. A single level or an all-zero table gives 0, while
  // counts split fully between the groups give 1.
  EXPECT_EQ(cramers_v({5}, {7}), 0.0);
  EXPECT_EQ(cramers_v({0, 0}, {0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(cramers_v({3, 0}, {0, 3}), 1.0);
}

}  // namespace
}  // namespace quenby
