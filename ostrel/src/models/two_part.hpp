#pragma once
// Two-part cost model: logistic P(y > 0) on every row, gamma log-link E(y | y > 0) on the
// positive rows, both by iteratively reweighted least squares.
#include <Eigen/Dense>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brindel/src/expected.hpp"
#include "ostrel/src/models/covariate_patterns.hpp"
#include "ostrel/src/models/model_input.hpp"
#include "ostrel/src/models/penalty.hpp"

namespace ostrel {

struct TwoPartOptions {
  Penalty penalty;
  // Most reweighted steps per part.
  uint64_t max_iterations = 50;
  // A part has converged when the largest coefficient change of one step is below this.
  double tolerance = 1e-6;
  // Lower bound of the logistic variance mu (1 - mu) in the working weights.
  double weight_floor = 1e-6;
  // Sandwich (cluster-robust with cluster ids) covariances instead of model-based ones.
  bool robust_covariance = false;
};

enum class TwoPartErrorKind : uint8_t {
  DimensionMismatch,
  EmptyDesign,
  InvalidWeights,
  NonFiniteInput,
  NegativeOutcome,
  NonPositiveWeight,
  NoPositiveOutcomes,
  NotConverged,
  NonFiniteSolution,
  OutcomeNotColumn,
};

struct TwoPartError {
  TwoPartErrorKind kind;
  // DimensionMismatch only: the count found and the count it must equal.
  uint64_t found = 0;
  uint64_t expected = 0;

  friend bool operator==(const TwoPartError&, const TwoPartError&) = default;
};

struct PartFit {
  Eigen::VectorXd coefficients;
  Eigen::MatrixXd covariance;
  Eigen::VectorXd std_errors;
  uint64_t iterations = 0;
};

struct TwoPartFit {
  PartFit logistic;
  PartFit positive;
  // Distinct cluster ids over all rows; only for a cluster-robust fit.
  std::optional<uint64_t> n_clusters;
  bool robust_covariance = false;
  bool clustered = false;
};

// Coefficients of one fitted part and the number of steps it took.
struct PartSolution {
  Eigen::VectorXd coefficients;
  uint64_t iterations = 0;
};

// Which part a covariance belongs to: the bread weights and scores differ.
enum class TwoPartComponent : uint8_t { Logistic, Positive };

struct TwoPartPrediction {
  Eigen::VectorXd probability;
  Eigen::VectorXd positive_mean;
  Eigen::VectorXd expected;
};

// The first failing input check, or nothing.
std::optional<TwoPartError> validate_model_input(const ModelInput& input);

brindel::expected<TwoPartFit, TwoPartError> fit_two_part(const ModelInput& input,
                                                         const TwoPartOptions& options);

// The same fit from the pattern sums of a sample's rows: each pattern enters the weighted
// least-squares steps as its rows together would, so the results equal those on the rows up
// to the order of the sums in X'WX and X'Wz. Covariances are model-based (robust ones need
// every row's score): robust_covariance of the options is not read.
brindel::expected<TwoPartFit, TwoPartError> fit_two_part(const PatternSums& sums,
                                                         const TwoPartOptions& options);

// z is the 0/1 indicator of y > 0, w the prior weights. Here and below, a column or id list
// whose length differs from the rows of x (or coefficients b from its columns) gives
// DimensionMismatch (found, expected).
brindel::expected<PartSolution, TwoPartError> fit_logistic_part(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& z,
    const Eigen::Ref<const Eigen::VectorXd>& w, const TwoPartOptions& options);

// Positive rows only; coefficient 0 is taken to be the intercept.
brindel::expected<PartSolution, TwoPartError> fit_positive_part(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& y,
    const Eigen::Ref<const Eigen::VectorXd>& w, const TwoPartOptions& options);

// Ascending row positions with y > 0.
std::vector<Eigen::Index> positive_row_indices(const Eigen::Ref<const Eigen::VectorXd>& y);

// Model-based or sandwich covariance of a fitted part; `outcome` is z (logistic) or y
// (positive part), over the rows the part was fitted on.
brindel::expected<Eigen::MatrixXd, TwoPartError> part_covariance(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& outcome,
    const Eigen::Ref<const Eigen::VectorXd>& w, const Eigen::Ref<const Eigen::VectorXd>& b,
    const TwoPartOptions& options, TwoPartComponent component);

// Cluster-robust covariance of a fitted part, one cluster id per row of x.
brindel::expected<Eigen::MatrixXd, TwoPartError> cluster_robust_covariance(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& outcome,
    const Eigen::Ref<const Eigen::VectorXd>& w, const Eigen::Ref<const Eigen::VectorXd>& b,
    std::span<const uint64_t> cluster_ids, const TwoPartOptions& options,
    TwoPartComponent component);

// x must have as many columns as the fit has coefficients.
TwoPartPrediction predict_two_part(const TwoPartFit& fit,
                                   const Eigen::Ref<const Eigen::MatrixXd>& x);

}  // namespace ostrel
