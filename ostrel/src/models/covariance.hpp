#pragma once
// The estimators every covariance of the model library is built from: the bread is the
// inverse of the (penalised) weighted cross-product, the meat sums outer products of scores.
#include <Eigen/Dense>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "ostrel/src/utils.hpp"

namespace ostrel {

// (X'VX + D)^-1; D is added only when given.
std::expected<Eigen::MatrixXd, SolveFailure> bread_matrix(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& v,
    const std::optional<Eigen::MatrixXd>& penalty);

// B M B with M = sum over rows of s_i^2 x_i x_i'.
Eigen::MatrixXd sandwich_covariance(const Eigen::Ref<const Eigen::MatrixXd>& bread,
                                    const Eigen::Ref<const Eigen::MatrixXd>& x,
                                    const Eigen::Ref<const Eigen::VectorXd>& scores);

// B M B with M = sum over clusters of u_g u_g', u_g the sum of x_i s_i over the cluster's
// rows; clusters are summed in order of first appearance, so results repeat exactly.
Eigen::MatrixXd cluster_covariance(const Eigen::Ref<const Eigen::MatrixXd>& bread,
                                   const Eigen::Ref<const Eigen::MatrixXd>& x,
                                   const Eigen::Ref<const Eigen::VectorXd>& scores,
                                   std::span<const uint64_t> cluster_ids);

// Number of distinct ids.
uint64_t count_clusters(std::span<const uint64_t> cluster_ids);

// sqrt(max(c_jj, 0)) of the diagonal; a NaN c_jj gives 0.
Eigen::VectorXd standard_errors(const Eigen::Ref<const Eigen::MatrixXd>& covariance);

}  // namespace ostrel
