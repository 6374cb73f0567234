/*
 * Tests the linear-algebra and penalty helpers behind the penalized weighted least-squares step,
 * and then the step itself. solve_linear_system and invert_matrix must solve regular systems and
 * refuse singular or non-finite ones. penalty_value turns a Penalty into a diagonal weight for
 * penalty_matrix, which can leave the intercept unpenalised. The WlsStep fixture supplies a fixed
 * six-row weighted problem and a dense closed form, (X'WX + D)^-1 X'Wz, that the none, ridge and
 * Gaussian-prior results are checked against, while the elastic-net results are checked at their
 * limiting cases.
 */
#include "ostrel/src/models/penalized_wls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "ostrel/src/models/matrix_ops.hpp"
#include "ostrel/src/models/penalty.hpp"
#include "ostrel/src/utils.hpp"
#include "tests/ostrel/matrix_match.hpp"

namespace ostrel {
namespace {

using testing::matches;
// Quiet NaN, used to check how penalty_value treats an undefined lambda or alpha.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LinearSolve, SolvesAndInverts) {
  // 2x = 4 has the exact answer 2, so exact equality is required.
  EXPECT_EQ(solve_linear_system(Eigen::MatrixXd::Constant(1, 1, 2.0),
                                Eigen::MatrixXd::Constant(1, 1, 4.0))
                .value()(0, 0),
            2.0);
  Eigen::Matrix3d a;
  // Symmetric and strictly diagonally dominant (4 > 1, 3 > 1 + 1, 2 > 1), hence regular; b has two
  // right-hand sides that are solved together.
  a << 4, 1, 0, 1, 3, 1, 0, 1, 2;
  Eigen::MatrixXd b(3, 2);
  b << 1, 0, 2, 1, 3, -1;
  const auto x = solve_linear_system(a, b);
  ASSERT_TRUE(x.has_value());
  // The solution is judged by the residual a·x against b rather than by stored values.
  EXPECT_TRUE(matches(a * *x, b, 1e-14));
  EXPECT_TRUE(matches(a * invert_matrix(a).value(), Eigen::Matrix3d::Identity(), 1e-14));
}

TEST(LinearSolve, SingularMatricesFail) {
  Eigen::Matrix3d zero_row_and_column;
  // The middle row and column are zero.
  zero_row_and_column << 2, 0, 1, 0, 0, 0, 1, 0, 3;
  Eigen::Matrix2d proportional_rows;
  // The second row is twice the first, so the determinant is 1·4 − 2·2 = 0.
  proportional_rows << 1, 2, 2, 4;
  Eigen::Matrix2d infinite;
  // Not singular, but it holds an infinite entry, and it must be refused as well.
  infinite << 1, std::numeric_limits<double>::infinity(), 0, 1;
  const Eigen::MatrixXd cases[] = {Eigen::MatrixXd::Zero(1, 1), zero_row_and_column,
                                   proportional_rows, infinite};
  for (const Eigen::MatrixXd& a : cases) {
    SCOPED_TRACE(::testing::Message() << a);
    // A pivoting solver happily zeroes the free variables; that must not pass as a solution.
    EXPECT_FALSE(solve_linear_system(a, Eigen::MatrixXd::Ones(a.rows(), 1)).has_value());
    // Inversion must be refused for the same matrices.
    EXPECT_FALSE(invert_matrix(a).has_value());
  }
}

TEST(Penalty, ValueByKind) {
  // Each case pairs a Penalty {kind, intercept-sparing flag, lambda, alpha} with the expected
  // penalty_value, or with none when the kind adds no penalty; for GaussianPrior the third field
  // acts as the prior standard deviation.
  const struct {
    Penalty penalty;
    std::optional<double> t;
  } cases[] = {
      {{PenaltyKind::None, false, 5.0, 0.5}, std::nullopt},
      {{PenaltyKind::Ridge, false, 2.5, 0.0}, 2.5},
      {{PenaltyKind::Ridge, false, -1.0, 0.0}, 0.0},
      {{PenaltyKind::Ridge, false, kNaN, 0.0}, 0.0},
      {{PenaltyKind::ElasticNet, false, 2.0, 0.25}, 1.5},
      {{PenaltyKind::ElasticNet, false, 2.0, 3.0}, 0.0},
      {{PenaltyKind::ElasticNet, false, 2.0, -1.0}, 2.0},
      {{PenaltyKind::GaussianPrior, false, 0.5, 0.0}, 4.0},
      {{PenaltyKind::GaussianPrior, false, 0.0, 0.0}, 1e16},
      {{PenaltyKind::GaussianPrior, false, kNaN, 0.0}, 1e16},
  };
  // A negative or NaN ridge lambda counts as 0. The elastic-net cases agree with lambda × (1 −
  // alpha) with alpha held to [0, 1]: 2 × 0.75 = 1.5, alpha 3 acts as 1 and gives 0, and alpha −1
  // acts as 0 and gives 2. The Gaussian prior gives 1/sd², so 0.5 gives 4, while 0 or NaN gives
  // 1e16.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.penalty.kind));
    SCOPED_TRACE(c.penalty.lambda);
    const std::optional<double> t = penalty_value(c.penalty);
    // The presence of a value must match first; only then are the numbers compared.
    ASSERT_EQ(t.has_value(), c.t.has_value());
    if (t) {
      EXPECT_DOUBLE_EQ(*t, *c.t);
    }
  }
  // A NaN alpha is not replaced the way a NaN lambda is: the result comes back as NaN.
  const auto nan_alpha = penalty_value({PenaltyKind::ElasticNet, false, 2.0, kNaN});
  EXPECT_TRUE(std::isnan(nan_alpha.value()));
}

TEST(Penalty, MatrixSparesTheInterceptOnRequest) {
  // penalty_matrix(n, value, spare) is a dense n×n diagonal of value whose first entry is 0 when
  // spare is true; n = 0 gives an empty matrix.
  EXPECT_EQ(penalty_matrix(3, 2.0, false), Eigen::Vector3d(2, 2, 2).asDiagonal().toDenseMatrix());
  EXPECT_EQ(penalty_matrix(3, 2.0, true), Eigen::Vector3d(0, 2, 2).asDiagonal().toDenseMatrix());
  EXPECT_EQ(penalty_matrix(0, 2.0, true).size(), 0);
}

// Six rows: intercept, a covariate and a second covariate; uneven weights.
class WlsStep : public ::testing::Test {
 protected:
  // The rows of x are (1,0,2), (1,1,3), (1,2,1), (1,3,5), (1,4,4), (1,5,2): an intercept, a
  // covariate running 0 to 5 and an uneven third column.
  WlsStep() : x(6, 3), w(6), z(6) {
    x << 1, 0, 2, 1, 1, 3, 1, 2, 1, 1, 3, 5, 1, 4, 4, 1, 5, 2;
    w << 1.0, 0.5, 2.0, 1.5, 1.0, 0.25;
    z << 1.0, 2.5, 2.0, 4.5, 5.0, 6.5;
  }

  // (X'WX + D)^-1 X'Wz written out with the dense weight matrix.
  Eigen::VectorXd direct(const Eigen::MatrixXd& d) const {
    // An explicit inverse of the full penalised normal matrix serves as the reference value.
    const Eigen::MatrixXd wd = w.asDiagonal();
    return (x.transpose() * wd * x + d).inverse() * (x.transpose() * wd * z);
  }

  // Default TwoPartOptions with only the penalty replaced, so the cases differ in nothing else.
  static TwoPartOptions with(Penalty penalty) {
    TwoPartOptions options;
    options.penalty = penalty;
    return options;
  }

  Eigen::MatrixXd x;
  Eigen::VectorXd w, z;
};

TEST_F(WlsStep, NormalEquationsForEachPenalty) {
  // A zero D reduces direct to plain weighted least squares.
  const Eigen::MatrixXd none = Eigen::MatrixXd::Zero(3, 3);
  // None ignores its lambda of 9, and a ridge with lambda 0 or −3 adds nothing, so all three must
  // equal plain weighted least squares; a Gaussian prior with sd 0.5 must equal a ridge of 1/0.5²
  // = 4 that spares the intercept.
  const struct {
    const char* name;
    Penalty penalty;
    Eigen::MatrixXd d;
  } cases[] = {
      {"none", {PenaltyKind::None, false, 9.0, 0.0}, none},
      {"ridge with lambda 0", {PenaltyKind::Ridge, false, 0.0, 0.0}, none},
      {"ridge with negative lambda", {PenaltyKind::Ridge, false, -3.0, 0.0}, none},
      {"ridge", {PenaltyKind::Ridge, false, 2.0, 0.0}, penalty_matrix(3, 2.0, false)},
      {"ridge, free intercept", {PenaltyKind::Ridge, true, 2.0, 0.0}, penalty_matrix(3, 2.0, true)},
      {"gaussian prior",
       {PenaltyKind::GaussianPrior, true, 0.5, 0.0},
       penalty_matrix(3, 4.0, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b = penalized_wls_step(x, w, z, with(c.penalty));
    ASSERT_TRUE(b.has_value());
    // The tolerance is relative for each entry, with any |e| below 1 counted as 1.
    EXPECT_TRUE(matches(*b, direct(c.d), 1e-12));
  }
}

TEST_F(WlsStep, GaussianPriorWithZeroSdPinsThePenalisedCoefficients) {
  // An sd of 0 becomes a penalty of 1e16 on coefficients 1 and 2, which pins them at 0 and leaves
  // the intercept to fit a constant.
  const auto b = penalized_wls_step(x, w, z, with({PenaltyKind::GaussianPrior, true, 0.0, 0.0}));
  ASSERT_TRUE(b.has_value());
  EXPECT_NEAR((*b)[1], 0.0, 1e-14);
  EXPECT_NEAR((*b)[2], 0.0, 1e-14);
  // The intercept is then the weighted mean of z: (1 + 1.25 + 4 + 6.75 + 5 + 1.625)/6.25 =
  // 19.625/6.25 = 3.14.
  EXPECT_NEAR((*b)[0], (w.array() * z.array()).sum() / w.sum(), 1e-12);
}

TEST_F(WlsStep, ZeroColumnFailsUnlessPenalised) {
  // A zero column makes X'WX singular.
  x.col(2).setZero();
  const auto plain = penalized_wls_step(x, w, z, with({}));
  ASSERT_FALSE(plain.has_value());
  // Without a penalty the failure must be reported as NonFiniteSolution, with no coefficients.
  EXPECT_EQ(plain.error().kind, TwoPartErrorKind::NonFiniteSolution);
  const auto ridge = penalized_wls_step(x, w, z, with({PenaltyKind::Ridge, true, 1.0, 0.0}));
  ASSERT_TRUE(ridge.has_value());
  // The zero column adds nothing to X'WX or X'Wz, so its row of the penalised equations reads 1·b2
  // = 0, and the coefficient must be exactly 0.
  EXPECT_EQ((*ridge)[2], 0.0);
}

TEST_F(WlsStep, ElasticNetWithoutPenaltyReachesLeastSquares) {
  const auto b = penalized_wls_step(x, w, z, with({PenaltyKind::ElasticNet, true, 0.0, 0.7}));
  ASSERT_TRUE(b.has_value());
  // With lambda 0 the elastic net must reach the unpenalised solution, checked only to 1e-4 rather
  // than 1e-12.
  EXPECT_TRUE(matches(*b, direct(Eigen::MatrixXd::Zero(3, 3)), 1e-4));
}

TEST_F(WlsStep, ElasticNetWithoutL1ShareIsRidge) {
  // alpha = 0 leaves lambda in the denominator only: the ridge solution.
  const auto b = penalized_wls_step(x, w, z, with({PenaltyKind::ElasticNet, true, 1.5, 0.0}));
  ASSERT_TRUE(b.has_value());
  // The ridge reference here is D = diag(0, 1.5, 1.5).
  EXPECT_TRUE(matches(*b, direct(penalty_matrix(3, 1.5, true)), 1e-5));
}

TEST_F(WlsStep, ElasticNetWithLargeLassoPenaltyZeroesThePenalised) {
  const auto b = penalized_wls_step(x, w, z, with({PenaltyKind::ElasticNet, true, 1e6, 1.0}));
  ASSERT_TRUE(b.has_value());
  // A lambda of 1e6 that is all L1 must set both penalised coefficients to exactly 0, not merely
  // make them small.
  EXPECT_EQ((*b)[1], 0.0);
  EXPECT_EQ((*b)[2], 0.0);
  // With those at 0 the free intercept again fits the weighted mean of z, 3.14.
  EXPECT_NEAR((*b)[0], (w.array() * z.array()).sum() / w.sum(), 1e-12);
}

TEST_F(WlsStep, ElasticNetWithoutRowsReturnsZeros) {
  const Eigen::MatrixXd no_rows(0, 3);
  // No rows and three columns: the elastic net must return three zeros rather than fail.
  const auto b = penalized_wls_step(no_rows, Eigen::VectorXd(0), Eigen::VectorXd(0),
                                    with({PenaltyKind::ElasticNet, true, 1.0, 0.5}));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, Eigen::VectorXd::Zero(3));
}

}  // namespace
}  // namespace ostrel
