#include "ostrel/src/models/covariance.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace ostrel {
namespace {

TEST(Covariance, StandardErrorsOfUnusableDiagonalsAreZero) {
  Eigen::Matrix3d c = Eigen::Matrix3d::Zero();
  c.diagonal() << 4.0, -1.0, std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(standard_errors(c), Eigen::Vector3d(2.0, 0.0, 0.0));
}

TEST(Covariance, ClusterSumsAddScoresWithinEachCluster) {
  // Two clusters of an intercept-only design: the meat is the sum of squared cluster sums.
  const Eigen::MatrixXd x = Eigen::MatrixXd::Ones(5, 1);
  Eigen::VectorXd s(5);
  s << 1.0, 2.0, -4.0, 0.5, 3.0;
  const std::vector<uint64_t> ids = {9, 3, 9, 3, 3};
  const Eigen::MatrixXd bread = Eigen::MatrixXd::Constant(1, 1, 0.5);
  const Eigen::MatrixXd c = cluster_covariance(bread, x, s, ids);
  EXPECT_DOUBLE_EQ(c(0, 0), 0.25 * ((1.0 - 4.0) * (1.0 - 4.0) + 5.5 * 5.5));
  EXPECT_EQ(count_clusters(ids), 2u);
  EXPECT_DOUBLE_EQ(sandwich_covariance(bread, x, s)(0, 0), 0.25 * s.squaredNorm());
}

}  // namespace
}  // namespace ostrel
