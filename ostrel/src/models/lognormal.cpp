#include "ostrel/src/models/lognormal.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "ostrel/src/models/covariance.hpp"
#include "ostrel/src/models/matrix_ops.hpp"
#include "ostrel/src/models/two_part.hpp"
#include "ostrel/src/utils.hpp"

namespace ostrel {
namespace {

using MatrixRef = Eigen::Ref<const Eigen::MatrixXd>;

LognormalError error_of(LognormalErrorKind kind) {
  return LognormalError{kind};
}

LognormalError counts_error(LognormalErrorKind kind, size_t found, Eigen::Index expected) {
  return LognormalError{kind, static_cast<uint64_t>(found), static_cast<uint64_t>(expected)};
}

// The positive rows the model is fitted on.
struct PositiveSample {
  Eigen::MatrixXd x;
  Eigen::VectorXd log_y;
  std::vector<uint64_t> ids;
};

PositiveSample positive_sample(const ModelInput& input) {
  const auto y = input.outcome.col(0);
  const std::vector<Eigen::Index> rows = positive_row_indices(y);
  PositiveSample sample{
      select_rows(input.design, rows), select_entries(y, rows).array().log().matrix(), {}};
  if (input.cluster_ids) {
    sample.ids.reserve(rows.size());
    for (const Eigen::Index i : rows) sample.ids.push_back((*input.cluster_ids)[i]);
  }
  return sample;
}

// Robust covariance, standard errors and cluster count from the residuals e.
std::expected<void, LognormalError> add_covariance(LognormalFit& fit, const PositiveSample& sample,
                                                   const Eigen::VectorXd& residuals,
                                                   const Eigen::MatrixXd& penalty, bool clustered) {
  CovarianceAccumulator sums(sample.x.cols(), clustered ? MeatKind::Cluster : MeatKind::Sandwich,
                             sample.ids);
  const Eigen::VectorXd ones = Eigen::VectorXd::Ones(detail::kBlockRows);
  for (Eigen::Index start = 0; start < sample.x.rows(); start += detail::kBlockRows) {
    const Eigen::Index m = std::min(detail::kBlockRows, sample.x.rows() - start);
    sums.add_block(sample.x, start, m, ones.data(), residuals.data() + start);
  }
  auto covariance = sums.covariance(penalty);
  if (!covariance) return std::unexpected(error_of(LognormalErrorKind::SingularSystem));
  fit.covariance = std::move(*covariance);
  if (clustered) fit.n_clusters = count_clusters(sample.ids);
  fit.std_errors = standard_errors(*fit.covariance);
  fit.clustered = clustered;
  return {};
}

}  // namespace

std::optional<LognormalError> validate_lognormal_input(const ModelInput& input) {
  const Eigen::MatrixXd& x = input.design;
  const Eigen::MatrixXd& y = input.outcome;
  if (x.cols() == 0) return error_of(LognormalErrorKind::EmptyDesign);
  if (y.cols() != 1) return error_of(LognormalErrorKind::OutcomeNotColumn);
  if (x.rows() != y.rows()) {
    return counts_error(LognormalErrorKind::DimensionMismatch, x.rows(), y.rows());
  }
  if (!all_finite(x) || !all_finite(y)) return error_of(LognormalErrorKind::NonFiniteInput);
  if ((y.array() < 0.0).any()) return error_of(LognormalErrorKind::NegativeOutcome);
  if (input.cluster_ids && static_cast<Eigen::Index>(input.cluster_ids->size()) != x.rows()) {
    return counts_error(LognormalErrorKind::ClusterLengthMismatch, input.cluster_ids->size(),
                        x.rows());
  }
  return std::nullopt;
}

std::expected<LognormalFit, LognormalError> fit_lognormal(const ModelInput& input,
                                                          const LognormalOptions& options) {
  if (auto invalid = validate_lognormal_input(input)) return std::unexpected(*invalid);
  const PositiveSample sample = positive_sample(input);
  if (sample.x.rows() == 0)
    return std::unexpected(error_of(LognormalErrorKind::NoPositiveOutcomes));
  const Eigen::Index p = sample.x.cols();
  const double t = options.ridge_lambda > 0.0 ? options.ridge_lambda : 0.0;
  const Eigen::MatrixXd penalty = penalty_matrix(p, t, options.unpenalized_intercept);
  LognormalFit fit;
  fit.coefficients = Eigen::VectorXd::Zero(p);
  // The system does not depend on the coefficients, so every further solve would repeat
  // the first one exactly; one solve is the converged answer for any iteration budget.
  if (options.max_iterations > 0) {
    const NormalEquations eq =
        weighted_normal_equations(sample.x, Eigen::VectorXd::Ones(sample.x.rows()), sample.log_y);
    auto solved = solve_linear_system(eq.lhs + penalty, eq.rhs);
    if (!solved) return std::unexpected(error_of(LognormalErrorKind::SingularSystem));
    fit.coefficients = solved->col(0);
  }
  const Eigen::VectorXd residuals = sample.log_y - sample.x * fit.coefficients;
  fit.smearing_factor = mean_of_column(residuals.array().exp().matrix());
  fit.robust_covariance = options.robust_covariance;
  if (options.robust_covariance) {
    auto added = add_covariance(fit, sample, residuals, penalty, input.cluster_ids.has_value());
    if (!added) return std::unexpected(added.error());
  }
  return fit;
}

Eigen::VectorXd predict_lognormal(const LognormalFit& fit, const MatrixRef& x) {
  Eigen::VectorXd out(x.rows());
  for_each_row_block(x, fit.coefficients,
                     [&](Eigen::Index start, Eigen::Index m, const double* eta) {
                       for (Eigen::Index k = 0; k < m; ++k)
                         out[start + k] = std::exp(eta[k]) * fit.smearing_factor;
                     });
  return out;
}

}  // namespace ostrel
