/*
 * Accumulates a covariance in one pass: add_block folds each block of rows into the upper triangle
 * of X'VX and, by meat kind, into squared-score sums or per-cluster score sums. covariance then
 * mirrors, penalises and inverts the bread and returns B or B M B, so all blocks must come first.
 */
#include "ostrel/src/models/covariance.hpp"

#include <cmath>

#include "brindel/src/expected.hpp"
#include "brindel/src/interner.hpp"

namespace ostrel {

// Both rhs vectors stay empty because blocks are accumulated with no response. The scratch buffers
// hold one block, so a block may have at most kBlockRows rows.
CovarianceAccumulator::CovarianceAccumulator(Eigen::Index p, MeatKind kind,
                                             std::span<const uint64_t> cluster_ids)
    : kind_(kind),
      bread_{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd()},
      meat_{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd()},
      scratch_(detail::kBlockRows),
      squared_(detail::kBlockRows) {
  if (kind_ != MeatKind::Cluster) return;
  // Slots in order of first appearance, so the cluster sums add up the same way every run.
  brindel::Interner<uint64_t> slots;
  row_slot_.resize(cluster_ids.size());
  // Ids {7, 3, 7} give slots 0, 1, 0 and two rows of cluster_sums_.
  for (size_t i = 0; i < cluster_ids.size(); ++i) row_slot_[i] = slots.intern(cluster_ids[i]).first;
  cluster_sums_ = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(slots.size()), p);
}

void CovarianceAccumulator::add_block(const Eigen::Ref<const Eigen::MatrixXd>& block,
                                      Eigen::Index first, const double* v, const double* s) {
  const Eigen::Index m = block.rows();
  detail::accumulate_block(block, 0, m, v, nullptr, bread_, scratch_);
  if (kind_ == MeatKind::Sandwich) {
    squared_.head(m) = Eigen::Map<const Eigen::VectorXd>(s, m).array().square().matrix();
    detail::accumulate_block(block, 0, m, squared_.data(), nullptr, meat_, scratch_);
  } else if (kind_ == MeatKind::Cluster) {
    for (Eigen::Index j = 0; j < block.cols(); ++j) {
      for (Eigen::Index k = 0; k < m; ++k) {
        // Row i adds x_ij s_i to its cluster's row, so the meat S'S sums, over clusters, the outer
        // products of their score sums. first + k must index a row of cluster_ids.
        cluster_sums_(row_slot_[first + k], j) += block(k, j) * s[k];
      }
    }
  }
}

brindel::expected<Eigen::MatrixXd, SolveFailure> CovarianceAccumulator::covariance(
    const std::optional<Eigen::MatrixXd>& penalty) {
  detail::mirror_upper(bread_.lhs);
  if (penalty) bread_.lhs += *penalty;
  auto bread = invert_matrix(bread_.lhs);
  // A failed inversion is passed on unchanged.
  if (!bread || kind_ == MeatKind::None) return bread;
  Eigen::MatrixXd meat;
  if (kind_ == MeatKind::Sandwich) {
    detail::mirror_upper(meat_.lhs);
    meat = meat_.lhs;
  } else {
    meat = cluster_sums_.transpose() * cluster_sums_;
  }
  return (*bread * meat) * *bread;
}

uint64_t count_clusters(std::span<const uint64_t> cluster_ids) {
  brindel::Interner<uint64_t> clusters;
  for (const uint64_t id : cluster_ids) clusters.intern(id);
  return clusters.size();
}

Eigen::VectorXd standard_errors(const Eigen::Ref<const Eigen::MatrixXd>& covariance) {
  Eigen::VectorXd se(covariance.rows());
  for (Eigen::Index j = 0; j < se.size(); ++j) {
    const double c = covariance(j, j);
    // Negative and NaN variances both fail c > 0 and give 0.
    se[j] = c > 0.0 ? std::sqrt(c) : 0.0;
  }
  return se;
}

}  // namespace ostrel
