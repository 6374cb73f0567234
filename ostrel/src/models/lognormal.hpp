#pragma once
// Log-normal cost model: least squares of ln(y) over the positive rows, with a smearing
// factor to return to the cost scale.
#include <Eigen/Dense>
#include <cstdint>
#include <optional>

#include "brindel/src/expected.hpp"
#include "ostrel/src/models/covariate_patterns.hpp"
#include "ostrel/src/models/model_input.hpp"

namespace ostrel {

struct LognormalOptions {
  // Most least-squares solves.
  uint64_t max_iterations = 1;
  // Convergence bound on the largest coefficient change.
  double tolerance = 1e-12;
  // Added to the diagonal of X'X; below 0 (or NaN) counts as 0.
  double ridge_lambda = 0.0;
  // When true the ridge penalty skips coefficient 0.
  bool unpenalized_intercept = true;
  // Compute a sandwich (cluster-robust with cluster ids) covariance.
  bool robust_covariance = false;
};

enum class LognormalErrorKind : uint8_t {
  DimensionMismatch,
  EmptyDesign,
  OutcomeNotColumn,
  ClusterLengthMismatch,
  NonFiniteInput,
  NegativeOutcome,
  NoPositiveOutcomes,
  SingularSystem,
};

struct LognormalError {
  LognormalErrorKind kind;
  // DimensionMismatch: design rows, outcome rows. ClusterLengthMismatch: ids given, rows.
  uint64_t found = 0;
  uint64_t expected = 0;

  friend bool operator==(const LognormalError&, const LognormalError&) = default;
};

struct LognormalFit {
  Eigen::VectorXd coefficients;
  // Mean over the positive rows of exp(residual).
  double smearing_factor = 1.0;
  std::optional<Eigen::MatrixXd> covariance;
  std::optional<Eigen::VectorXd> std_errors;
  // Distinct cluster ids among the positive rows; only for a cluster-robust covariance.
  std::optional<uint64_t> n_clusters;
  bool robust_covariance = false;
  bool clustered = false;
};

// The first failing input check, or nothing.
std::optional<LognormalError> validate_lognormal_input(const ModelInput& input);

brindel::expected<LognormalFit, LognormalError> fit_lognormal(const ModelInput& input,
                                                              const LognormalOptions& options);

// The same fit from the pattern sums of a sample's rows, up to the order of the sums in
// X'X and X' ln y and of the smearing sum. Without a covariance: robust_covariance of the
// options is not read.
brindel::expected<LognormalFit, LognormalError> fit_lognormal(const PatternSums& sums,
                                                              const LognormalOptions& options);

// exp(x b) times the smearing factor; x must have as many columns as the fit has
// coefficients.
Eigen::VectorXd predict_lognormal(const LognormalFit& fit,
                                  const Eigen::Ref<const Eigen::MatrixXd>& x);

}  // namespace ostrel
