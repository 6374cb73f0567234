#pragma once
// The input record shared by both cost models.
#include <Eigen/Dense>
#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// Owned by the caller; the fits only read it, so one input can feed several fits.
struct ModelInput {
  // n x p covariates, one row per observation; an intercept is an explicit column 0 of 1.0.
  Eigen::MatrixXd design;
  // n x 1 non-negative outcome (a cost).
  Eigen::MatrixXd outcome;
  // n x 1 prior weights; absent means 1.0 everywhere. Read by the two-part model only.
  std::optional<Eigen::MatrixXd> weights;
  // One cluster id per row; selects cluster-robust covariances.
  std::optional<std::vector<uint64_t>> cluster_ids;
};

}  // namespace ostrel
