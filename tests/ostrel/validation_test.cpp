/*
 * Tests the input checks shared by the two-part and lognormal fits: each case starts from a valid
 * three-row input, makes one change, and expects each validator to report the first check that
 * fails in its fixed order, or nothing. The cases also pin that order, such as shape before row
 * count and finiteness before sign, and where the lognormal check, which is not given the weights
 * in any case, differs from the two-part one. Further tests show that the fits report the same
 * validation error, that every part-level function checks lengths before indexing rows, and how
 * the helpers all_finite, mean_of_column and capped_count treat empty, extreme and oversized
 * input.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/two_part.hpp"
#include "ostrel/src/utils.hpp"
#include "tests/ostrel/reference_sample.hpp"

namespace ostrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Three valid rows: intercept and one covariate.
ModelInput valid_input() {
  // Design rows are (1, 0), (1, 1), (1, 2); the outcomes 0.0, 5.0 and -0.0 are all valid.
  ModelInput input{Eigen::MatrixXd(3, 2), Eigen::MatrixXd(3, 1), {}, {}};
  input.design << 1, 0, 1, 1, 1, 2;
  input.outcome << 0.0, 5.0, -0.0;
  return input;
}

// Builds a one-column matrix from a braced list, for outcome and weight columns of any length.
Eigen::MatrixXd column(std::initializer_list<double> values) {
  Eigen::MatrixXd m(static_cast<Eigen::Index>(values.size()), 1);
  Eigen::Index i = 0;
  for (const double v : values) m(i++, 0) = v;
  return m;
}

// An empty optional means that validator is expected to accept the input.
struct ValidationCase {
  const char* name;
  ModelInput input;
  std::optional<TwoPartError> two_part;
  std::optional<LognormalError> lognormal;
};

std::vector<ValidationCase> validation_cases() {
  using TK = TwoPartErrorKind;
  using LK = LognormalErrorKind;
  std::vector<ValidationCase> cases;
  // Each case copies the valid input and applies its change to the copy, so no case sees another's
  // change.
  const auto add = [&](const char* name, auto change, std::optional<TwoPartError> two_part,
                       std::optional<LognormalError> lognormal) {
    ModelInput input = valid_input();
    change(input);
    cases.push_back({name, std::move(input), two_part, lognormal});
  };
  add(
      "valid, zero and negative-zero outcomes pass", [](ModelInput&) {}, std::nullopt,
      std::nullopt);
  // Zero rows pass validation; fitting such an input fails later as NonFiniteSolution.
  add(
      "no rows but a column passes",
      [](ModelInput& in) {
        in.design.resize(0, 2);
        in.outcome.resize(0, 1);
      },
      std::nullopt, std::nullopt);
  add(
      "no design column, before everything else",
      [](ModelInput& in) {
        in.design.resize(2, 0);
        // The NaN outcome is never reached, because the empty design is reported first.
        in.outcome(0, 0) = kNaN;
      },
      TwoPartError{TK::EmptyDesign}, LognormalError{LK::EmptyDesign});
  add(
      "outcome of two columns, before the row counts",
      [](ModelInput& in) { in.outcome = Eigen::MatrixXd::Ones(2, 2); },
      TwoPartError{TK::OutcomeNotColumn}, LognormalError{LK::OutcomeNotColumn});
  // Three design rows against two outcome rows: the error carries the design count first, then the
  // outcome count.
  add(
      "row counts differ",
      [](ModelInput& in) {
        in.outcome = column({1.0, 2.0});
      },
      TwoPartError{TK::DimensionMismatch, 3, 2}, LognormalError{LK::DimensionMismatch, 3, 2});
  add(
      "NaN design is found before a negative outcome",
      [](ModelInput& in) {
        in.design(2, 1) = kNaN;
        // The negative outcome sits in an earlier row than the NaN, yet NonFiniteInput wins, so
        // all values are checked for finiteness before any sign.
        in.outcome(0, 0) = -1.0;
      },
      TwoPartError{TK::NonFiniteInput}, LognormalError{LK::NonFiniteInput});
  add(
      "infinite outcome", [](ModelInput& in) { in.outcome(1, 0) = kInf; },
      TwoPartError{TK::NonFiniteInput}, LognormalError{LK::NonFiniteInput});
  // Even -1e-300 is negative, unlike -0.0, which the first case accepts.
  add(
      "negative outcome", [](ModelInput& in) { in.outcome(1, 0) = -1e-300; },
      TwoPartError{TK::NegativeOutcome}, LognormalError{LK::NegativeOutcome});
  add(
      "weights of the wrong length, before their values",
      [](ModelInput& in) {
        // Two weights for three rows are rejected on length before the NaN among them is looked
        // at.
        in.weights = column({kNaN, 0.0});
      },
      TwoPartError{TK::InvalidWeights}, std::nullopt);
  add(
      "weights of two columns", [](ModelInput& in) { in.weights = Eigen::MatrixXd::Ones(3, 2); },
      TwoPartError{TK::InvalidWeights}, std::nullopt);
  add(
      "infinite weight",
      [](ModelInput& in) {
        in.weights = column({1.0, kInf, 1.0});
      },
      TwoPartError{TK::NonFiniteInput}, std::nullopt);
  // The two-part check stops at the zero weight; the lognormal check does not look at weights, so
  // it goes on to the one cluster id against three rows.
  add(
      "zero weight, cluster ids checked last",
      [](ModelInput& in) {
        in.weights = column({1.0, 0.0, 1.0});
        in.cluster_ids = std::vector<uint64_t>{1};
      },
      TwoPartError{TK::NonPositiveWeight}, LognormalError{LK::ClusterLengthMismatch, 1, 3});
  add(
      "cluster ids of the wrong length",
      [](ModelInput& in) {
        // Four ids for three rows: both kinds carry the id count, then the row count.
        in.cluster_ids = std::vector<uint64_t>{1, 2, 3, 4};
      },
      TwoPartError{TK::DimensionMismatch, 4, 3}, LognormalError{LK::ClusterLengthMismatch, 4, 3});
  return cases;
}

TEST(ModelInputValidation, FirstFailingCheckInOrder) {
  for (const ValidationCase& c : validation_cases()) {
    SCOPED_TRACE(c.name);
    // Comparing optionals checks both that an error is reported and which one, including its
    // counts.
    EXPECT_EQ(validate_model_input(c.input), c.two_part);
    EXPECT_EQ(validate_lognormal_input(c.input), c.lognormal);
  }
}

TEST(ModelInputValidation, FitsReportTheValidationFailure) {
  ModelInput input = valid_input();
  input.outcome(1, 0) = -2.0;
  // Default options are enough here, since validation fails before any fitting.
  EXPECT_EQ(fit_two_part(input, {}).error(), TwoPartError{TwoPartErrorKind::NegativeOutcome});
  EXPECT_EQ(fit_lognormal(input, {}).error(), LognormalError{LognormalErrorKind::NegativeOutcome});
}

// Lengths are checked by every fit before anything is indexed by row: ids shorter than the
// rows, with the robust covariances that read them, are reported and never read past.
TEST(ModelInputValidation, ShortListsAreReportedNotRead) {
  // kRows - 1 ids against the 40 reference rows, so the errors read 39 against 40.
  ModelInput input = reference::input();
  input.cluster_ids = std::vector<uint64_t>(reference::kRows - 1, 7);
  TwoPartOptions robust;
  robust.robust_covariance = true;
  EXPECT_EQ(fit_two_part(input, robust).error(),
            (TwoPartError{TwoPartErrorKind::DimensionMismatch, 39, 40}));
  LognormalOptions log_robust;
  log_robust.robust_covariance = true;
  EXPECT_EQ(fit_lognormal(input, log_robust).error(),
            (LognormalError{LognormalErrorKind::ClusterLengthMismatch, 39, 40}));

  const Eigen::MatrixXd x = reference::design();
  const Eigen::VectorXd full = Eigen::VectorXd::Ones(reference::kRows);
  const Eigen::VectorXd short_column = Eigen::VectorXd::Ones(reference::kRows - 1);
  const Eigen::VectorXd b = Eigen::VectorXd::Zero(3);
  const std::vector<uint64_t> short_ids(reference::kRows - 1, 1);
  const TwoPartError mismatch{TwoPartErrorKind::DimensionMismatch, 39, 40};
  // Each part-level function checks its own lengths: the short vector's length comes first, then
  // the design's row count.
  EXPECT_EQ(fit_logistic_part(x, short_column, full, {}).error(), mismatch);
  EXPECT_EQ(fit_positive_part(x, full, short_column, {}).error(), mismatch);
  EXPECT_EQ(part_covariance(x, full, short_column, b, {}, TwoPartComponent::Logistic).error(),
            mismatch);
  EXPECT_EQ(cluster_robust_covariance(x, full, full, b, short_ids, {}, TwoPartComponent::Positive)
                .error(),
            mismatch);
  // Two coefficients against three design columns are reported as 2 against 3.
  EXPECT_EQ(part_covariance(x, full, full, Eigen::VectorXd::Zero(2), {}, TwoPartComponent::Logistic)
                .error(),
            (TwoPartError{TwoPartErrorKind::DimensionMismatch, 2, 3}));
}

TEST(Utils, AllFinite) {
  // An empty matrix has no non-finite entry and so counts as finite.
  EXPECT_TRUE(all_finite(Eigen::MatrixXd(0, 3)));
  EXPECT_TRUE(all_finite(Eigen::MatrixXd::Constant(2, 2, -1e308)));
  EXPECT_FALSE(all_finite(column({1.0, kNaN})));
  EXPECT_FALSE(all_finite(column({-kInf, 1.0})));
}

TEST(Utils, MeanOfColumn) {
  EXPECT_EQ(mean_of_column(Eigen::Vector2d(3.0, 5.0)), 4.0);
  // The mean of no values is NaN.
  EXPECT_TRUE(std::isnan(mean_of_column(Eigen::VectorXd(0))));
  // Summed in row order: the large terms cancel before the small one is added.
  EXPECT_EQ(mean_of_column(Eigen::Vector3d(1e17, -1e17, 3.0)), 1.0);
}

TEST(Utils, CountsAreCappedBeforeConversion) {
  EXPECT_EQ(capped_count(7), 7.0);
  // 2^40 is capped at 2^32 - 1, 4294967295, before it becomes a double.
  EXPECT_EQ(capped_count(uint64_t{1} << 40), 4294967295.0);
}

}  // namespace
}  // namespace ostrel
