/*
 * Tests the grouping of design rows into covariate patterns, and the fits made from per-pattern
 * sums. find_covariate_patterns gives each row a pattern index and keeps one design row per
 * distinct pattern. PatternSums collects row counts and outcome sums per pattern. fit_two_part and
 * fit_lognormal on these sums are compared with the same fits on rows, with reference values, and
 * on the errors they report.
 */
#include "ostrel/src/models/covariate_patterns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/two_part.hpp"
#include "tests/ostrel/matrix_match.hpp"
#include "tests/ostrel/reference_sample.hpp"

namespace ostrel {
namespace {

namespace ref = reference;
using testing::matches;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The pattern sums of a sample's rows, added in row order.
PatternSums sums_of(const ModelInput& input) {
  const CovariatePatterns patterns = find_covariate_patterns(input.design);
  PatternSums sums(patterns.design);
  for (Eigen::Index i = 0; i < input.outcome.rows(); ++i) {
    const double y = input.outcome(i, 0);
    // ln y is passed only for a positive y. For any other value the sums ignore it, so 0.0 serves.
    sums.add(patterns.row_pattern[static_cast<size_t>(i)], y, y > 0.0 ? std::log(y) : 0.0);
  }
  return sums;
}

TEST(CovariatePatterns, DistinctRowsByBitsInOrderOfFirstAppearance) {
  Eigen::MatrixXd x(7, 2);
  x << 1, 2,    //
      1, 0,     //
      1, 2,     //
      1, -0.0,  // another pattern than 0.0: the rows differ in their bits
      1, kNaN,  //
      1, kNaN,  // the same bits: the same pattern
      1, 0;
  const CovariatePatterns patterns = find_covariate_patterns(x);
  // Row 0 starts pattern 0 and row 1 starts pattern 1. Row 2 repeats pattern 0, row 3 (−0.0)
  // starts pattern 2, rows 4 and 5 (NaN) share pattern 3, and row 6 repeats pattern 1.
  EXPECT_EQ(patterns.row_pattern, (std::vector<size_t>{0, 1, 0, 2, 3, 3, 1}));
  ASSERT_EQ(patterns.design.rows(), 4);
  EXPECT_EQ(patterns.design(0, 1), 2.0);
  // The kept design row holds the bits of the pattern's first row, so the −0.0 keeps its sign.
  EXPECT_TRUE(std::signbit(patterns.design(2, 1)));
  EXPECT_TRUE(std::isnan(patterns.design(3, 1)));
  // A design with no rows gives no patterns.
  EXPECT_EQ(find_covariate_patterns(Eigen::MatrixXd(0, 3)).design.rows(), 0);
  CovariatePatternIndex index(2);
  const double short_row[] = {1.0};
  // A row shorter than the index's width of 2 is neither found nor added.
  EXPECT_EQ(index.find_or_add(short_row), std::nullopt);
  EXPECT_EQ(index.size(), 0u);
}

TEST(PatternSums, CountRowsAndSumThePositiveOnes) {
  // Two patterns over one column.
  PatternSums sums(Eigen::MatrixXd::Ones(2, 1));
  sums.add(1, 4.0, std::log(4.0));
  sums.add(1, 0.0, 123.0);  // ln y is not read for a row that is not positive
  sums.add(1, -0.0, 0.0);
  sums.add(0, 2.0, std::log(2.0));
  sums.add(1, 8.0, std::log(8.0));
  sums.add(0, kNaN, 0.0);
  sums.add(0, kInf, kInf);
  sums.add(1, -1.0, 0.0);
  EXPECT_EQ(sums[0].rows, 3u);
  EXPECT_EQ(sums[1].rows, 5u);
  // Pattern 0 got 2.0, NaN and +inf: 3 rows, 2 of them positive. Pattern 1 got 4, 0, −0.0, 8 and
  // −1: 5 rows, 2 positive.
  EXPECT_EQ(sums[0].positive_rows, 2u);  // +inf is above 0, NaN is not
  EXPECT_EQ(sums[1].positive_rows, 2u);
  EXPECT_EQ(sums.positive_rows(), 4u);
  EXPECT_EQ(sums[1].sum_y, 12.0);
  EXPECT_EQ(sums[1].sum_log_y, std::log(4.0) + std::log(8.0));
  EXPECT_EQ(sums[0].sum_y, kInf);
  // NaN and +inf are the 2 non-finite rows. Only −1.0 counts as negative, not −0.0.
  EXPECT_EQ(sums.non_finite_rows(), 2u);
  EXPECT_EQ(sums.negative_rows(), 1u);
  // clear zeroes the counts and sums but keeps the design.
  sums.clear();
  EXPECT_EQ(sums[1].rows + sums.positive_rows() + sums.non_finite_rows(), 0u);
  EXPECT_EQ(sums[1].sum_y, 0.0);
  EXPECT_EQ(sums.design().rows(), 2);
}

TwoPartOptions tight_options() {
  TwoPartOptions options;
  options.max_iterations = 100;
  options.tolerance = 1e-12;
  return options;
}

constexpr LognormalOptions kToolLognormal{1, 1e-12, 0.0, true, false};

// The reference sample has 14 patterns (case flag by years 0 to 6) over its 40 rows.
TEST(PatternFits, MatchTheRowFitsAndR) {
  const ModelInput input = ref::input();
  const PatternSums sums = sums_of(input);
  ASSERT_EQ(sums.patterns(), 14u);
  // Each fit is run with the default options and with the tight ones.
  for (const TwoPartOptions& options : {TwoPartOptions{}, tight_options()}) {
    SCOPED_TRACE(options.tolerance);
    const auto rows = fit_two_part(input, options);
    const auto patterns = fit_two_part(sums, options);
    ASSERT_TRUE(rows && patterns);
    // On the same options, the sums must give the row fits' results within 1e-13 and the same
    // iteration counts.
    EXPECT_TRUE(matches(patterns->logistic.coefficients, rows->logistic.coefficients, 1e-13));
    EXPECT_TRUE(matches(patterns->positive.coefficients, rows->positive.coefficients, 1e-13));
    EXPECT_TRUE(matches(patterns->logistic.covariance, rows->logistic.covariance, 1e-13));
    EXPECT_TRUE(matches(patterns->positive.covariance, rows->positive.covariance, 1e-13));
    EXPECT_TRUE(matches(patterns->positive.std_errors, rows->positive.std_errors, 1e-13));
    EXPECT_EQ(patterns->logistic.iterations, rows->logistic.iterations);
    EXPECT_EQ(patterns->positive.iterations, rows->positive.iterations);
  }
  const auto tight = fit_two_part(sums, tight_options());
  // Against the reference values the tolerance is looser: 1e-9 for coefficients, 1e-8 for
  // covariances.
  EXPECT_TRUE(matches(tight->logistic.coefficients, ref::matrix(ref::kLogitCoef, 3), 1e-9));
  EXPECT_TRUE(matches(tight->logistic.covariance, ref::matrix(ref::kLogitVcov, 3), 1e-8));
  EXPECT_TRUE(matches(tight->positive.coefficients, ref::matrix(ref::kGammaCoef, 3), 1e-9));
  EXPECT_TRUE(matches(tight->positive.covariance, ref::matrix(ref::kGammaUnscaled, 3), 1e-8));

  const auto log_rows = fit_lognormal(input, kToolLognormal);
  const auto log_patterns = fit_lognormal(sums, kToolLognormal);
  ASSERT_TRUE(log_rows && log_patterns);
  EXPECT_TRUE(matches(log_patterns->coefficients, log_rows->coefficients, 1e-13));
  EXPECT_NEAR(log_patterns->smearing_factor, log_rows->smearing_factor, 1e-13);
  EXPECT_TRUE(matches(log_patterns->coefficients, ref::matrix(ref::kLogCoef, 3), 1e-12));
  EXPECT_NEAR(log_patterns->smearing_factor, ref::kLogSmearing, 1e-12);
}

// Robust covariances need every row's score, which the sums do not keep: the option is not
// read, the covariances are model-based, and the fit says so.
TEST(PatternFits, CovariancesAreModelBased) {
  const PatternSums sums = sums_of(ref::input());
  TwoPartOptions robust = tight_options();
  robust.robust_covariance = true;
  const auto model_based = fit_two_part(sums, tight_options());
  const auto asked_robust = fit_two_part(sums, robust);
  ASSERT_TRUE(model_based && asked_robust);
  EXPECT_EQ(asked_robust->logistic.covariance, model_based->logistic.covariance);
  // The fit's flags report what was done, not what was asked for.
  EXPECT_FALSE(asked_robust->robust_covariance || asked_robust->clustered);
  LognormalOptions log_robust = kToolLognormal;
  log_robust.robust_covariance = true;
  const auto log_fit = fit_lognormal(sums, log_robust);
  ASSERT_TRUE(log_fit.has_value());
  // The lognormal fit from sums gives no covariance at all when a robust one is asked for.
  EXPECT_FALSE(log_fit->covariance || log_fit->robust_covariance);
}

// A pattern no row was added to takes no part, whatever its design row holds: a resample
// that never drew a pattern fits as its rows would.
TEST(PatternFits, PatternsWithoutRowsTakeNoPart) {
  const ModelInput input = ref::input();
  const PatternSums sums = sums_of(input);
  // One extra pattern row with a NaN, to which no row is added.
  Eigen::MatrixXd wider(sums.patterns() + 1, 3);
  wider << sums.design(), Eigen::RowVector3d(kNaN, 0.0, 0.0);
  PatternSums with_empty(wider);
  const CovariatePatterns patterns = find_covariate_patterns(input.design);
  for (Eigen::Index i = 0; i < input.outcome.rows(); ++i) {
    const double y = input.outcome(i, 0);
    // Pattern indices come from the original grouping, so no row reaches the extra pattern.
    with_empty.add(patterns.row_pattern[static_cast<size_t>(i)], y, y > 0.0 ? std::log(y) : 0.0);
  }
  const auto fit = fit_two_part(sums, TwoPartOptions{});
  const auto fit_with_empty = fit_two_part(with_empty, TwoPartOptions{});
  ASSERT_TRUE(fit && fit_with_empty);
  // The results are compared for exact equality, not within a tolerance.
  EXPECT_EQ(fit_with_empty->logistic.coefficients, fit->logistic.coefficients);
  EXPECT_EQ(fit_with_empty->positive.coefficients, fit->positive.coefficients);
  EXPECT_EQ(fit_lognormal(with_empty, kToolLognormal)->coefficients,
            fit_lognormal(sums, kToolLognormal)->coefficients);
}

// Inputs the fits refuse or fail on give the same kinds from the sums as from the rows.
TEST(PatternFits, FailWhereTheRowFitsFail) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this function pointer.
    void (*change)(ModelInput&);
  };
  const Case cases[] = {
      {"valid", [](ModelInput&) {}},
      {"case flag separates positive costs",
       [](ModelInput& in) {
         for (Eigen::Index i = 0; i < in.outcome.rows(); ++i) {
           // An outcome is positive exactly when the case flag is above 0.
           in.outcome(i, 0) = in.design(i, 1) > 0.0 ? 100.0 + i : 0.0;
         }
       }},
      {"no positive outcome", [](ModelInput& in) { in.outcome.setZero(); }},
      {"zero design column", [](ModelInput& in) { in.design.col(2).setZero(); }},
      {"column equal to the intercept", [](ModelInput& in) { in.design.col(1).setOnes(); }},
      {"no rows",
       [](ModelInput& in) {
         in.design.resize(0, 3);
         in.outcome.resize(0, 1);
       }},
      {"NaN outcome after a negative one",
       [](ModelInput& in) {
         // A negative outcome comes before a NaN one, so both paths must report the same first
         // fault.
         in.outcome(3, 0) = -1.0;
         in.outcome(9, 0) = kNaN;
       }},
      {"infinite outcome", [](ModelInput& in) { in.outcome(1, 0) = kInf; }},
      {"negative outcome", [](ModelInput& in) { in.outcome(2, 0) = -1e-300; }},
      {"NaN design entry", [](ModelInput& in) { in.design(5, 2) = kNaN; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelInput input = ref::input();
    c.change(input);
    const PatternSums sums = sums_of(input);
    const auto rows = fit_two_part(input, TwoPartOptions{});
    const auto patterns = fit_two_part(sums, TwoPartOptions{});
    // Both paths must succeed or fail together, and when they fail their errors must be equal.
    ASSERT_EQ(patterns.has_value(), rows.has_value());
    if (!rows) {
      EXPECT_EQ(patterns.error(), rows.error());
    }
    const auto log_rows = fit_lognormal(input, kToolLognormal);
    const auto log_patterns = fit_lognormal(sums, kToolLognormal);
    ASSERT_EQ(log_patterns.has_value(), log_rows.has_value());
    if (!log_rows) {
      EXPECT_EQ(log_patterns.error(), log_rows.error());
    }
  }
  // Two patterns with no columns: both fits report EmptyDesign.
  const PatternSums no_columns(Eigen::MatrixXd(2, 0));
  EXPECT_EQ(fit_two_part(no_columns, {}).error().kind, TwoPartErrorKind::EmptyDesign);
  EXPECT_EQ(fit_lognormal(no_columns, {}).error().kind, LognormalErrorKind::EmptyDesign);
}

}  // namespace
}  // namespace ostrel
