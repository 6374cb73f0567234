/*
 * Checks predict_two_part and predict_lognormal on hand-built fits whose coefficients are set
 * directly. For each row, the two-part prediction is the logistic probability of x·b1, the
 * positive mean exp(x·b2) and the product of the two. The lognormal prediction is exp(x·b) times
 * the smearing factor. Further cases cover zero coefficients, an empty design, and linear
 * predictors too large for exp, which must overflow rather than be clamped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/two_part.hpp"
#include "tests/ostrel/matrix_match.hpp"

namespace ostrel {
namespace {

using testing::matches;

// Builds a two-part fit from the two coefficient vectors alone; every other member keeps its
// default.
TwoPartFit two_part_with(Eigen::VectorXd b1, Eigen::VectorXd b2) {
  TwoPartFit fit;
  fit.logistic.coefficients = std::move(b1);
  fit.positive.coefficients = std::move(b2);
  return fit;
}

TEST(Prediction, TwoPartRowByRow) {
  Eigen::MatrixXd x(3, 2);
  x << 1, 0, 1, 1, 1, 2;
  const TwoPartPrediction p =
      predict_two_part(two_part_with(Eigen::Vector2d(-1.0, 0.5), Eigen::Vector2d(2.0, 0.1)), x);
  // x·b1 = −1 + 0.5·x1 gives −1, −0.5 and 0, and x·b2 = 2 + 0.1·x1 gives 2, 2.1 and 2.2; the last
  // row thus has probability 0.5 and expected value 0.5·e^2.2 ≈ 4.51.
  const Eigen::Vector3d eta1(-1.0, -0.5, 0.0), eta2(2.0, 2.1, 2.2);
  const Eigen::Vector3d probability = (1.0 / (1.0 + (-eta1.array()).exp())).matrix();
  EXPECT_TRUE(matches(p.probability, probability, 1e-15));
  EXPECT_TRUE(matches(p.positive_mean, eta2.array().exp().matrix(), 1e-15));
  EXPECT_TRUE(matches(p.expected, (probability.array() * eta2.array().exp()).matrix(), 1e-15));
}

TEST(Prediction, ZeroCoefficients) {
  // Any design will do, because zero coefficients give a linear predictor of 0 in every row.
  const Eigen::MatrixXd x = Eigen::MatrixXd::Random(4, 3);
  const TwoPartPrediction p =
      predict_two_part(two_part_with(Eigen::VectorXd::Zero(3), Eigen::VectorXd::Zero(3)), x);
  // logistic(0) = 0.5 and exp(0) = 1 are exact in doubles, so exact equality is used.
  EXPECT_EQ(p.probability, Eigen::VectorXd::Constant(4, 0.5));
  EXPECT_EQ(p.positive_mean, Eigen::VectorXd::Ones(4));
  EXPECT_EQ(p.expected, Eigen::VectorXd::Constant(4, 0.5));
  LognormalFit log_fit;
  log_fit.coefficients = Eigen::VectorXd::Zero(3);
  log_fit.smearing_factor = 1.25;
  // With zero coefficients the lognormal prediction is just the smearing factor.
  EXPECT_EQ(predict_lognormal(log_fit, x), Eigen::VectorXd::Constant(4, 1.25));
}

TEST(Prediction, EmptyDesignGivesEmptyColumns) {
  // Zero rows but two columns, so the two-entry coefficient vectors still conform.
  const Eigen::MatrixXd x(0, 2);
  const TwoPartPrediction p =
      predict_two_part(two_part_with(Eigen::Vector2d(1, 2), Eigen::Vector2d(3, 4)), x);
  EXPECT_EQ(p.probability.size() + p.positive_mean.size() + p.expected.size(), 0);
  LognormalFit log_fit;
  log_fit.coefficients = Eigen::Vector2d(1, 2);
  EXPECT_EQ(predict_lognormal(log_fit, x).size(), 0);
}

TEST(Prediction, ExtremeLinearPredictorsAreNotClamped) {
  const Eigen::MatrixXd x = Eigen::MatrixXd::Ones(1, 1);
  const TwoPartPrediction p = predict_two_part(
      two_part_with(Eigen::VectorXd::Constant(1, 800.0), Eigen::VectorXd::Constant(1, 800.0)), x);
  // These are the values that 1/(1 + e^−η) and e^η give in doubles: e^−800 underflows to 0, so the
  // probability is exactly 1, and e^800 exceeds the largest double, so the mean becomes infinity
  // and the expected value inherits it.
  EXPECT_EQ(p.probability[0], 1.0);
  EXPECT_EQ(p.positive_mean[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(p.expected[0], std::numeric_limits<double>::infinity());
  const TwoPartPrediction low = predict_two_part(
      two_part_with(Eigen::VectorXd::Constant(1, -800.0), Eigen::VectorXd::Zero(1)), x);
  // For −800 the denominator is 1 + infinity, which gives exactly 0.
  EXPECT_EQ(low.probability[0], 0.0);
}

TEST(Prediction, LognormalAppliesTheSmearingFactor) {
  Eigen::MatrixXd x(2, 2);
  // The rows (1,0) and (1,3) give linear predictors of 1 and 1 − 1.5 = −0.5, and each exponential
  // is multiplied by 1.5.
  x << 1, 0, 1, 3;
  LognormalFit fit;
  fit.coefficients = Eigen::Vector2d(1.0, -0.5);
  fit.smearing_factor = 1.5;
  EXPECT_TRUE(matches(predict_lognormal(fit, x),
                      Eigen::Vector2d(std::exp(1.0) * 1.5, std::exp(-0.5) * 1.5), 1e-15));
}

}  // namespace
}  // namespace ostrel
