#include "ostrel/src/models/lognormal.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "brindel/src/expected.hpp"
#include "ostrel/src/models/covariance.hpp"
#include "ostrel/src/models/input_checks.hpp"
#include "ostrel/src/models/matrix_ops.hpp"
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

// ln(y) of the positive rows in row order, kept by one pass for the next: the same values
// without calling log twice.
struct KeptLogs {
  std::vector<double> values;
  bool filled = false;
};

// Calls f(xb, log_y, first) for the positive rows in row order, a chunk of rows at a
// time: xb holds their design rows, log_y their ln(y), first the ordinal of the chunk's
// first positive row. The positive rows are gathered chunk by chunk, never copied whole.
// With `kept`, ln(y) is stored on the first pass and read back on later ones.
template <class F>
void for_each_positive_block(const ModelInput& input, F&& f, KeptLogs* kept = nullptr) {
  const Eigen::MatrixXd& x = input.design;
  const auto y = input.outcome.col(0);
  Eigen::MatrixXd xb(detail::kBlockRows, x.cols());
  Eigen::VectorXd log_y(detail::kBlockRows);
  std::vector<Eigen::Index> rows(detail::kBlockRows);
  Eigen::Index first = 0;
  for (Eigen::Index start = 0; start < x.rows(); start += detail::kBlockRows) {
    const Eigen::Index end = std::min(start + detail::kBlockRows, x.rows());
    Eigen::Index m = 0;
    for (Eigen::Index i = start; i < end; ++i) {
      rows[m] = i;  // branch-free: costs are positive in no predictable pattern
      m += y[i] > 0.0 ? 1 : 0;
    }
    if (m == 0) continue;
    for (Eigen::Index j = 0; j < x.cols(); ++j) {
      for (Eigen::Index k = 0; k < m; ++k) xb(k, j) = x(rows[k], j);
    }
    if (kept != nullptr && kept->filled) {
      for (Eigen::Index k = 0; k < m; ++k) log_y[k] = kept->values[first + k];
    } else {
      for (Eigen::Index k = 0; k < m; ++k) log_y[k] = std::log(y[rows[k]]);
      if (kept != nullptr) kept->values.insert(kept->values.end(), log_y.data(), log_y.data() + m);
    }
    f(xb.topRows(m), log_y.head(m), first);
    first += m;
  }
  if (kept != nullptr) kept->filled = true;
}

// ln(y) - x b over a block.
Eigen::VectorXd residuals(const MatrixRef& xb, const Eigen::Ref<const Eigen::VectorXd>& log_y,
                          const Eigen::VectorXd& b) {
  return log_y - xb * b;
}

// Cluster ids of the positive rows, in row order.
std::vector<uint64_t> positive_ids(const ModelInput& input) {
  std::vector<uint64_t> ids;
  const auto y = input.outcome.col(0);
  for (Eigen::Index i = 0; i < y.size(); ++i) {
    if (y[i] > 0.0) ids.push_back((*input.cluster_ids)[i]);
  }
  return ids;
}

// Sandwich or cluster-robust covariance with the log-scale residuals as scores.
brindel::expected<void, LognormalError> add_covariance(LognormalFit& fit, const ModelInput& input,
                                                       const Eigen::MatrixXd& penalty) {
  const bool clustered = input.cluster_ids.has_value();
  const std::vector<uint64_t> ids = clustered ? positive_ids(input) : std::vector<uint64_t>{};
  CovarianceAccumulator sums(input.design.cols(),
                             clustered ? MeatKind::Cluster : MeatKind::Sandwich, ids);
  const Eigen::VectorXd ones = Eigen::VectorXd::Ones(detail::kBlockRows);
  for_each_positive_block(input, [&](const MatrixRef& xb, const auto& log_y, Eigen::Index first) {
    const Eigen::VectorXd e = residuals(xb, log_y, fit.coefficients);
    sums.add_block(xb, first, ones.data(), e.data());
  });
  auto covariance = sums.covariance(penalty);
  if (!covariance) return brindel::fail(error_of(LognormalErrorKind::SingularSystem));
  fit.covariance = std::move(*covariance);
  fit.std_errors = standard_errors(*fit.covariance);
  fit.clustered = clustered;
  if (clustered) fit.n_clusters = count_clusters(ids);
  return {};
}

// ln(y) on the design by ordinary least squares with the options' ridge penalty: the one
// solve of both fits. The system does not depend on the coefficients, so every further solve
// would repeat the first one exactly; one solve is the converged answer for any iteration
// budget, and none leaves the coefficients at 0.
brindel::expected<Eigen::VectorXd, LognormalError> least_squares(const NormalEquations& eq,
                                                                 const Eigen::MatrixXd& penalty,
                                                                 const LognormalOptions& options) {
  if (options.max_iterations == 0) return Eigen::VectorXd::Zero(eq.rhs.size());
  auto solved = solve_linear_system(eq.lhs + penalty, eq.rhs);
  if (!solved) return brindel::fail(error_of(LognormalErrorKind::SingularSystem));
  return Eigen::VectorXd(solved->col(0));
}

Eigen::MatrixXd ridge_penalty(Eigen::Index p, const LognormalOptions& options) {
  const double t = options.ridge_lambda > 0.0 ? options.ridge_lambda : 0.0;
  return penalty_matrix(p, t, options.unpenalized_intercept);
}

}  // namespace

std::optional<LognormalError> validate_lognormal_input(const ModelInput& input) {
  if (auto invalid = check_design_and_outcome<LognormalError>(input)) return invalid;
  const Eigen::Index rows = input.design.rows();
  if (input.cluster_ids && static_cast<Eigen::Index>(input.cluster_ids->size()) != rows) {
    return counts_error(LognormalErrorKind::ClusterLengthMismatch, input.cluster_ids->size(), rows);
  }
  return std::nullopt;
}

brindel::expected<LognormalFit, LognormalError> fit_lognormal(const ModelInput& input,
                                                              const LognormalOptions& options) {
  if (auto invalid = validate_lognormal_input(input)) return brindel::fail(*invalid);
  const Eigen::Index p = input.design.cols();
  NormalEquations eq{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd::Zero(p)};
  Eigen::Index n_positive = 0;
  const Eigen::VectorXd ones = Eigen::VectorXd::Ones(detail::kBlockRows);
  Eigen::VectorXd scratch(detail::kBlockRows);
  KeptLogs kept;
  for_each_positive_block(
      input,
      [&](const MatrixRef& xb, const auto& log_y, Eigen::Index) {
        detail::accumulate_block(xb, 0, xb.rows(), ones.data(), log_y.data(), eq, scratch);
        n_positive += xb.rows();
      },
      &kept);
  if (n_positive == 0) return brindel::fail(error_of(LognormalErrorKind::NoPositiveOutcomes));
  detail::mirror_upper(eq.lhs);
  const Eigen::MatrixXd penalty = ridge_penalty(p, options);

  LognormalFit fit;
  auto coefficients = least_squares(eq, penalty, options);
  if (!coefficients) return brindel::fail(coefficients.error());
  fit.coefficients = std::move(*coefficients);
  double smeared = 0.0;
  for_each_positive_block(
      input,
      [&](const MatrixRef& xb, const auto& log_y, Eigen::Index) {
        const Eigen::VectorXd e = residuals(xb, log_y, fit.coefficients);
        for (Eigen::Index k = 0; k < e.size(); ++k) smeared += std::exp(e[k]);
      },
      &kept);
  fit.smearing_factor = smeared / capped_count(static_cast<uint64_t>(n_positive));
  fit.robust_covariance = options.robust_covariance;
  if (options.robust_covariance) {
    auto added = add_covariance(fit, input, penalty);
    if (!added) return brindel::fail(added.error());
  }
  return fit;
}

brindel::expected<LognormalFit, LognormalError> fit_lognormal(const PatternSums& sums,
                                                              const LognormalOptions& options) {
  if (auto invalid = check_pattern_sums<LognormalError>(sums)) return brindel::fail(*invalid);
  // The positive rows of each pattern: X'X and X' ln y weighted by their count, with the
  // mean of ln y as the response.
  std::vector<Eigen::Index> chosen;
  uint64_t n_positive = 0;
  for (size_t g = 0; g < sums.patterns(); ++g) {
    if (sums[g].positive_rows == 0) continue;
    chosen.push_back(static_cast<Eigen::Index>(g));
    n_positive += sums[g].positive_rows;
  }
  if (n_positive == 0) return brindel::fail(error_of(LognormalErrorKind::NoPositiveOutcomes));
  const Eigen::MatrixXd x = select_rows(sums.design(), chosen);
  const auto m = static_cast<Eigen::Index>(chosen.size());
  Eigen::VectorXd count(m), mean_log_y(m), sum_y(m);
  for (Eigen::Index k = 0; k < m; ++k) {
    const auto g = static_cast<size_t>(chosen[static_cast<size_t>(k)]);
    count[k] = static_cast<double>(sums[g].positive_rows);
    mean_log_y[k] = sums[g].sum_log_y / count[k];
    sum_y[k] = sums[g].sum_y;
  }
  LognormalFit fit;
  auto coefficients = least_squares(weighted_normal_equations(x, count, mean_log_y),
                                    ridge_penalty(x.cols(), options), options);
  if (!coefficients) return brindel::fail(coefficients.error());
  fit.coefficients = std::move(*coefficients);
  // Over a pattern's positive rows, sum exp(ln y - x b) = exp(-x b) sum y.
  const Eigen::VectorXd eta = x * fit.coefficients;
  double smeared = 0.0;
  for (Eigen::Index k = 0; k < m; ++k) smeared += std::exp(-eta[k]) * sum_y[k];
  fit.smearing_factor = smeared / capped_count(n_positive);
  return fit;
}

Eigen::VectorXd predict_lognormal(const LognormalFit& fit, const MatrixRef& x) {
  Eigen::VectorXd out(x.rows());
  for_each_row_block(x, fit.coefficients,
                     [&](Eigen::Index start, Eigen::Index m, const Eigen::MatrixXd& eta) {
                       for (Eigen::Index k = 0; k < m; ++k) {
                         out[start + k] = std::exp(eta(k, 0)) * fit.smearing_factor;
                       }
                     });
  return out;
}

}  // namespace ostrel
