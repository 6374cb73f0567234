#include "ostrel/src/models/covariance.hpp"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "ostrel/src/models/matrix_ops.hpp"

namespace ostrel {

std::expected<Eigen::MatrixXd, SolveFailure> bread_matrix(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& v,
    const std::optional<Eigen::MatrixXd>& penalty) {
  Eigen::MatrixXd a = weighted_gram(x, v);
  if (penalty) a += *penalty;
  return invert_matrix(a);
}

Eigen::MatrixXd sandwich_covariance(const Eigen::Ref<const Eigen::MatrixXd>& bread,
                                    const Eigen::Ref<const Eigen::MatrixXd>& x,
                                    const Eigen::Ref<const Eigen::VectorXd>& scores) {
  const Eigen::MatrixXd meat = weighted_gram(x, scores.array().square().matrix());
  return (bread * meat) * bread;
}

Eigen::MatrixXd cluster_covariance(const Eigen::Ref<const Eigen::MatrixXd>& bread,
                                   const Eigen::Ref<const Eigen::MatrixXd>& x,
                                   const Eigen::Ref<const Eigen::VectorXd>& scores,
                                   std::span<const uint64_t> cluster_ids) {
  // Score sums per cluster, one row per cluster in order of first appearance.
  std::unordered_map<uint64_t, Eigen::Index> slot;
  std::vector<Eigen::Index> row_slot(cluster_ids.size());
  for (size_t i = 0; i < cluster_ids.size(); ++i) {
    row_slot[i] =
        slot.try_emplace(cluster_ids[i], static_cast<Eigen::Index>(slot.size())).first->second;
  }
  Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(slot.size()), x.cols());
  for (Eigen::Index j = 0; j < x.cols(); ++j) {
    for (Eigen::Index i = 0; i < x.rows(); ++i) sums(row_slot[i], j) += x(i, j) * scores[i];
  }
  const Eigen::MatrixXd meat = sums.transpose() * sums;
  return (bread * meat) * bread;
}

uint64_t count_clusters(std::span<const uint64_t> cluster_ids) {
  return std::unordered_set<uint64_t>(cluster_ids.begin(), cluster_ids.end()).size();
}

Eigen::VectorXd standard_errors(const Eigen::Ref<const Eigen::MatrixXd>& covariance) {
  Eigen::VectorXd se(covariance.rows());
  for (Eigen::Index j = 0; j < se.size(); ++j) {
    const double c = covariance(j, j);
    se[j] = c > 0.0 ? std::sqrt(c) : 0.0;
  }
  return se;
}

}  // namespace ostrel
