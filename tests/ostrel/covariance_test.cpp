/*
 * Tests standard_errors and CovarianceAccumulator on small fixed inputs. The fixture uses an
 * intercept-only design of five rows with weights 2 and fixed scores, added in two blocks. The
 * resulting variance is compared with hand-computed products for the model-based, sandwich and
 * cluster kinds, and with a penalty added.
 */
#include "ostrel/src/models/covariance.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

// A usable variance gives its square root, here 2 from 4. A negative or NaN diagonal gives 0.
TEST(Covariance, StandardErrorsOfUnusableDiagonalsAreZero) {
  Eigen::Matrix3d c = Eigen::Matrix3d::Zero();
  c.diagonal() << 4.0, -1.0, std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(standard_errors(c), Eigen::Vector3d(2.0, 0.0, 0.0));
}

// An intercept-only design with bread weights 2 (B = 1 / (2 n)) and fixed scores.
class CovarianceSums : public ::testing::Test {
 protected:
  CovarianceSums() : x(Eigen::MatrixXd::Ones(5, 1)), v(Eigen::VectorXd::Constant(5, 2.0)), s(5) {
    s << 1.0, 2.0, -4.0, 0.5, 3.0;
  }

  Eigen::MatrixXd covariance(MeatKind kind, const std::vector<uint64_t>& ids = {},
                             std::optional<Eigen::MatrixXd> penalty = std::nullopt) {
    // ids stays empty except in the cluster case.
    CovarianceAccumulator sums(1, kind, ids);
    // Two blocks, to check that blocks add up.
    sums.add_block(x.topRows(2), 0, v.data(), s.data());
    // The second block starts at row 2, so its weight and score pointers are moved on by 2 to
    // match.
    sums.add_block(x.bottomRows(3), 2, v.data() + 2, s.data() + 2);
    // value() throws if the covariance could not be formed.
    return sums.covariance(penalty).value();
  }

  Eigen::MatrixXd x;
  Eigen::VectorXd v, s;
};

TEST_F(CovarianceSums, ModelBasedSandwichAndClusterRobust) {
  // The bread is the inverse of the sum of weights times x squared: 1 / (5 × 2 × 1) = 1/10.
  const double bread = 1.0 / 10.0;
  EXPECT_DOUBLE_EQ(covariance(MeatKind::None)(0, 0), bread);
  // The meat is the sum of squared scores: 1 + 4 + 16 + 0.25 + 9 = 30.25.
  EXPECT_DOUBLE_EQ(covariance(MeatKind::Sandwich)(0, 0), bread * s.squaredNorm() * bread);
  // Clusters 9 = rows {0, 2}, 3 = rows {1, 3, 4}.
  const double meat = (1.0 - 4.0) * (1.0 - 4.0) + 5.5 * 5.5;
  EXPECT_DOUBLE_EQ(covariance(MeatKind::Cluster, {9, 3, 9, 3, 3})(0, 0), bread * meat * bread);
  // The penalty 10 is added to the bread sum of 10, so the variance is 1/20.
  EXPECT_DOUBLE_EQ(covariance(MeatKind::None, {}, Eigen::MatrixXd::Constant(1, 1, 10.0))(0, 0),
                   1.0 / 20.0);
  EXPECT_EQ(count_clusters(std::vector<uint64_t>{9, 3, 9, 3, 3}), 2u);
}

TEST_F(CovarianceSums, SingularBreadFails) {
  CovarianceAccumulator sums(2, MeatKind::Sandwich);
  // The second column is all zeros, so the bread matrix has rank 1 of 2 and cannot be inverted.
  Eigen::MatrixXd with_zero_column = Eigen::MatrixXd::Zero(5, 2);
  with_zero_column.col(0).setOnes();
  sums.add_block(with_zero_column, 0, v.data(), s.data());
  EXPECT_FALSE(sums.covariance(std::nullopt).has_value());
}

}  // namespace
}  // namespace ostrel
