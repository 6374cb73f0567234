#pragma once
// The estimators every covariance of the model library is built from: the bread is the
// inverse of the (penalised) weighted cross-product X'VX, the meat sums outer products of
// scores, row by row (sandwich) or per cluster (cluster-robust). Both are accumulated in one
// pass over the rows, block by block, without storing anything of length n.
#include <Eigen/Dense>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brindel/src/expected.hpp"
#include "ostrel/src/models/matrix_ops.hpp"
#include "ostrel/src/utils.hpp"

namespace ostrel {

enum class MeatKind : uint8_t { None, Sandwich, Cluster };

class CovarianceAccumulator {
 public:
  // cluster_ids: one per row, read only for MeatKind::Cluster.
  CovarianceAccumulator(Eigen::Index p, MeatKind kind, std::span<const uint64_t> cluster_ids = {});

  // The rows of `block`, which are rows [first, first + block.rows()) of the estimator's
  // rows, with bread weights v and scores s (one per block row).
  void add_block(const Eigen::Ref<const Eigen::MatrixXd>& block, Eigen::Index first,
                 const double* v, const double* s);

  // B = (X'VX + D)^-1 (D only when given); B itself for MeatKind::None, else B M B.
  brindel::expected<Eigen::MatrixXd, SolveFailure> covariance(
      const std::optional<Eigen::MatrixXd>& penalty);

 private:
  MeatKind kind_;
  NormalEquations bread_;
  NormalEquations meat_;
  // Cluster-robust: each row's cluster slot (order of first appearance) and the score sums.
  std::vector<Eigen::Index> row_slot_;
  Eigen::MatrixXd cluster_sums_;
  Eigen::VectorXd scratch_;
  Eigen::VectorXd squared_;
};

// Number of distinct ids.
uint64_t count_clusters(std::span<const uint64_t> cluster_ids);

// sqrt(max(c_jj, 0)) of the diagonal; a NaN c_jj gives 0.
Eigen::VectorXd standard_errors(const Eigen::Ref<const Eigen::MatrixXd>& covariance);

}  // namespace ostrel
