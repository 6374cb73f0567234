#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/matrix_ops.hpp"
#include "ostrel/src/models/two_part.hpp"
#include "tests/ostrel/matrix_match.hpp"

namespace ostrel {
namespace {

using testing::matches;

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
  const Eigen::Vector3d eta1(-1.0, -0.5, 0.0), eta2(2.0, 2.1, 2.2);
  const Eigen::Vector3d probability = (1.0 / (1.0 + (-eta1.array()).exp())).matrix();
  EXPECT_TRUE(matches(p.probability, probability, 1e-15));
  EXPECT_TRUE(matches(p.positive_mean, eta2.array().exp().matrix(), 1e-15));
  EXPECT_TRUE(matches(p.expected, (probability.array() * eta2.array().exp()).matrix(), 1e-15));
}

TEST(Prediction, ZeroCoefficients) {
  const Eigen::MatrixXd x = Eigen::MatrixXd::Random(4, 3);
  const TwoPartPrediction p =
      predict_two_part(two_part_with(Eigen::VectorXd::Zero(3), Eigen::VectorXd::Zero(3)), x);
  EXPECT_EQ(p.probability, Eigen::VectorXd::Constant(4, 0.5));
  EXPECT_EQ(p.positive_mean, Eigen::VectorXd::Ones(4));
  EXPECT_EQ(p.expected, Eigen::VectorXd::Constant(4, 0.5));
  LognormalFit log_fit;
  log_fit.coefficients = Eigen::VectorXd::Zero(3);
  log_fit.smearing_factor = 1.25;
  EXPECT_EQ(predict_lognormal(log_fit, x), Eigen::VectorXd::Constant(4, 1.25));
}

TEST(Prediction, EmptyDesignGivesEmptyColumns) {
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
  EXPECT_EQ(p.probability[0], 1.0);
  EXPECT_EQ(p.positive_mean[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(p.expected[0], std::numeric_limits<double>::infinity());
  const TwoPartPrediction low = predict_two_part(
      two_part_with(Eigen::VectorXd::Constant(1, -800.0), Eigen::VectorXd::Zero(1)), x);
  EXPECT_EQ(low.probability[0], 0.0);
}

TEST(Prediction, LognormalAppliesTheSmearingFactor) {
  Eigen::MatrixXd x(2, 2);
  x << 1, 0, 1, 3;
  LognormalFit fit;
  fit.coefficients = Eigen::Vector2d(1.0, -0.5);
  fit.smearing_factor = 1.5;
  EXPECT_TRUE(matches(predict_lognormal(fit, x),
                      Eigen::Vector2d(std::exp(1.0) * 1.5, std::exp(-0.5) * 1.5), 1e-15));
}

// The contrast sums must equal, bit for bit, the row-order sums over predictions on two
// modified copies of the design; 1,300 rows span three blocks.
TEST(Prediction, ContrastSumsEqualPredictionsOnModifiedCopies) {
  const Eigen::Index n = 1300;
  Eigen::MatrixXd x(n, 3);
  for (Eigen::Index i = 0; i < n; ++i) {
    x(i, 0) = 1.0;
    x(i, 1) = static_cast<double>(i % 2);
    x(i, 2) = 0.37 * static_cast<double>(i % 11) - 1.1;
  }
  Eigen::MatrixXd x1 = x, x0 = x;
  x1.col(1).setConstant(1.0);
  x0.col(1).setConstant(0.0);
  const TwoPartFit fit =
      two_part_with(Eigen::Vector3d(0.3, -0.7, 0.45), Eigen::Vector3d(7.1, -0.2, 0.05));
  const Eigen::VectorXd e1 = predict_two_part(fit, x1).expected;
  const Eigen::VectorXd e0 = predict_two_part(fit, x0).expected;
  LognormalFit log_fit;
  log_fit.coefficients = Eigen::Vector3d(6.2, -0.35, 0.1);
  log_fit.smearing_factor = 1.37;
  const Eigen::VectorXd l1 = predict_lognormal(log_fit, x1);
  const Eigen::VectorXd l0 = predict_lognormal(log_fit, x0);
  double two_part = 0.0, lognormal = 0.0;
  for (Eigen::Index i = 0; i < n; ++i) {
    two_part += e1[i] - e0[i];
    lognormal += l1[i] - l0[i];
  }
  EXPECT_EQ(sum_two_part_contrast(fit, x, 1), two_part);
  EXPECT_EQ(sum_lognormal_contrast(log_fit, x, 1), lognormal);
  EXPECT_EQ(sum_two_part_contrast(fit, Eigen::MatrixXd(0, 3), 1), 0.0);
}

// Remembered values must be exactly exp's, for repeated arguments and across clashes.
TEST(Prediction, ExpMemoGivesExactlyExp) {
  ExpMemo memo;
  for (int round = 0; round < 3; ++round) {
    for (int i = -3000; i <= 3000; ++i) {
      const double x = 0.0137 * i;
      ASSERT_EQ(memo(x), std::exp(x)) << x;
    }
  }
  EXPECT_EQ(memo(0.0), 1.0);
  EXPECT_EQ(memo(-0.0), 1.0);
  EXPECT_EQ(memo(800.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(memo(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace ostrel
