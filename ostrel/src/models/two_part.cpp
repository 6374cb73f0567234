#include "ostrel/src/models/two_part.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

#include "brindel/src/expected.hpp"
#include "ostrel/src/models/covariance.hpp"
#include "ostrel/src/models/input_checks.hpp"
#include "ostrel/src/models/matrix_ops.hpp"
#include "ostrel/src/models/penalized_wls.hpp"
#include "ostrel/src/utils.hpp"

namespace ostrel {
namespace {

using MatrixRef = Eigen::Ref<const Eigen::MatrixXd>;
using VectorRef = Eigen::Ref<const Eigen::VectorXd>;

TwoPartError error_of(TwoPartErrorKind kind) {
  return TwoPartError{kind};
}

TwoPartError dimension_mismatch(Eigen::Index found, Eigen::Index expected) {
  return TwoPartError{TwoPartErrorKind::DimensionMismatch, static_cast<uint64_t>(found),
                      static_cast<uint64_t>(expected)};
}

// The first of the columns (or lists) whose length differs from the design rows, or b from
// the design columns: the public entry points index all of them by row.
std::optional<TwoPartError> length_mismatch(
    const MatrixRef& x, std::initializer_list<Eigen::Index> row_lengths,
    std::optional<Eigen::Index> coefficients = std::nullopt) {
  for (const Eigen::Index length : row_lengths) {
    if (length != x.rows()) return dimension_mismatch(length, x.rows());
  }
  if (coefficients && *coefficients != x.cols()) return dimension_mismatch(*coefficients, x.cols());
  return std::nullopt;
}

// Largest |b_new_j - b_j|; NaN differences are ignored, 0 when there is no coefficient.
double largest_change(const Eigen::VectorXd& updated, const Eigen::VectorXd& previous) {
  double largest = 0.0;
  for (Eigen::Index j = 0; j < updated.size(); ++j) {
    const double change = std::abs(updated[j] - previous[j]);
    if (change > largest) largest = change;
  }
  return largest;
}

// One reweighted step from b. The elastic net needs the working columns whole; the normal
// equations are accumulated block by block without storing them.
template <class Working>
brindel::expected<Eigen::VectorXd, TwoPartError> reweighted_step(const MatrixRef& x,
                                                                 const Eigen::VectorXd& b,
                                                                 const TwoPartOptions& options,
                                                                 Working& working) {
  if (options.penalty.kind != PenaltyKind::ElasticNet) {
    return solve_normal_equations(reweighted_normal_equations(x, b, working), options.penalty);
  }
  const Eigen::VectorXd eta = x * b;
  Eigen::VectorXd weights(x.rows());
  Eigen::VectorXd response(x.rows());
  working(0, x.rows(), eta.data(), weights.data(), response.data());
  auto step = penalized_wls_step(x, weights, response, options);
  // Coordinate descent returns whatever it reached; NaN coefficients would pass the change
  // test (NaN changes are ignored) and come back as a converged fit.
  if (step && !step->allFinite()) {
    return brindel::fail(error_of(TwoPartErrorKind::NonFiniteSolution));
  }
  return step;
}

// Iteratively reweighted least squares from b until the largest coefficient change of a
// step is below the tolerance.
template <class Working>
brindel::expected<PartSolution, TwoPartError> reweighted_fit(const MatrixRef& x, Eigen::VectorXd b,
                                                             const TwoPartOptions& options,
                                                             Working working) {
  for (uint64_t steps = 0;;) {
    if (steps >= options.max_iterations) {
      return brindel::fail(error_of(TwoPartErrorKind::NotConverged));
    }
    auto updated = reweighted_step(x, b, options, working);
    if (!updated) return brindel::fail(updated.error());
    ++steps;
    if (largest_change(*updated, b) < options.tolerance) {
      return PartSolution{std::move(*updated), steps};
    }
    b = std::move(*updated);
  }
}

// Working weights and responses of the logistic part over rows or covariate patterns. Row i
// (or pattern i) has prior weight w_i (a pattern: its row count) and share z_i of outcomes
// above 0 (a row: its 0/1 indicator). Dividing by the variance alone keeps the prior weights
// in the fixed point: the step solves sum w_i x_i (z_i - mu_i) = 0, the weighted likelihood
// equations, and a pattern enters X'WX and X'Wz as its rows together would.
brindel::expected<PartSolution, TwoPartError> logistic_solution(const MatrixRef& x,
                                                                const VectorRef& z,
                                                                const VectorRef& w,
                                                                const TwoPartOptions& options) {
  const double floor = options.weight_floor;
  auto working = [&](Eigen::Index start, Eigen::Index m, const double* eta, double* wk,
                     double* zk) {
    for (Eigen::Index k = 0; k < m; ++k) {
      const double mu = logistic(eta[k]);
      const double variance = logistic_working_weight(mu, 1.0, floor);
      wk[k] = variance * w[start + k];
      zk[k] = eta[k] + (z[start + k] - mu) / variance;
    }
  };
  return reweighted_fit(x, Eigen::VectorXd::Zero(x.cols()), options, working);
}

// The gamma log-link part over the positive rows (or patterns): prior weights w (a pattern:
// its positive rows), outcomes y (a pattern: the mean over its positive rows), starting at
// ln(mean_y) in the intercept.
brindel::expected<PartSolution, TwoPartError> positive_solution(const MatrixRef& x,
                                                                const VectorRef& y,
                                                                const VectorRef& w, double mean_y,
                                                                const TwoPartOptions& options) {
  Eigen::VectorXd start = Eigen::VectorXd::Zero(x.cols());
  if (x.cols() > 0 && mean_y > 0.0) start[0] = std::log(mean_y);
  auto working = [&](Eigen::Index first, Eigen::Index m, const double* eta, double* wk,
                     double* zk) {
    for (Eigen::Index k = 0; k < m; ++k) {
      const double mu = std::exp(eta[k]);
      wk[k] = w[first + k];
      zk[k] = eta[k] + (y[first + k] - mu) / mu;
    }
  };
  return reweighted_fit(x, std::move(start), options, working);
}

// The penalty matrix of the covariance bread, when the penalty adds one.
std::optional<Eigen::MatrixXd> bread_penalty(Eigen::Index p, const Penalty& penalty) {
  const std::optional<double> t = penalty_value(penalty);
  if (!t || !(*t > 0.0)) return std::nullopt;
  return penalty_matrix(p, *t, penalty.unpenalized_intercept);
}

// Bread weights v and scores s of a fitted part over rows [start, start + m).
void fill_bread_and_scores(TwoPartComponent component, double floor, const double* eta,
                           const VectorRef& outcome, const VectorRef& w, Eigen::Index start,
                           Eigen::Index m, double* v, double* s) {
  for (Eigen::Index k = 0; k < m; ++k) {
    const double prior = w[start + k];
    if (component == TwoPartComponent::Logistic) {
      const double mu = logistic(eta[k]);
      v[k] = logistic_working_weight(mu, prior, floor);
      // The log-likelihood score: prior weight times the raw residual.
      s[k] = (outcome[start + k] - mu) * prior;
    } else {
      const double mu = std::exp(eta[k]);
      v[k] = prior;
      s[k] = (outcome[start + k] - mu) / mu * prior;
    }
  }
}

brindel::expected<Eigen::MatrixXd, TwoPartError> covariance_of(
    const MatrixRef& x, const VectorRef& outcome, const VectorRef& w, const VectorRef& b,
    const TwoPartOptions& options, TwoPartComponent component, MeatKind meat,
    std::span<const uint64_t> cluster_ids) {
  CovarianceAccumulator sums(x.cols(), meat, cluster_ids);
  Eigen::VectorXd v(detail::kBlockRows), s(detail::kBlockRows);
  if (component == TwoPartComponent::Positive && meat == MeatKind::None) {
    // The positive part's bread weights are the prior weights: no need for the fit's mu.
    for (Eigen::Index start = 0; start < x.rows(); start += detail::kBlockRows) {
      const Eigen::Index m = std::min(detail::kBlockRows, x.rows() - start);
      for (Eigen::Index k = 0; k < m; ++k) v[k] = w[start + k];
      sums.add_block(x.middleRows(start, m), start, v.data(), nullptr);
    }
  } else {
    for_each_row_block(x, b, [&](Eigen::Index start, Eigen::Index m, const Eigen::MatrixXd& eta) {
      fill_bread_and_scores(component, options.weight_floor, eta.data(), outcome, w, start, m,
                            v.data(), s.data());
      sums.add_block(x.middleRows(start, m), start, v.data(), s.data());
    });
  }
  auto covariance = sums.covariance(bread_penalty(x.cols(), options.penalty));
  if (!covariance) return brindel::fail(error_of(TwoPartErrorKind::NonFiniteSolution));
  return std::move(*covariance);
}

PartFit part_fit(PartSolution solution, Eigen::MatrixXd covariance) {
  PartFit fit{std::move(solution.coefficients), std::move(covariance), {}, solution.iterations};
  fit.std_errors = standard_errors(fit.covariance);
  return fit;
}

// The 0/1 indicator of y > 0.
Eigen::VectorXd indicator(const VectorRef& y) {
  return (y.array() > 0.0).cast<double>().matrix();
}

// Patterns as weighted rows: the design rows of the chosen patterns, their weights and
// their outcomes, in pattern order.
struct WeightedPatterns {
  Eigen::MatrixXd x;
  Eigen::VectorXd weight;
  Eigen::VectorXd outcome;
};

// The patterns with count(g) > 0, weighted by that count, with outcome sum(g) / count(g).
template <class Count, class Sum>
WeightedPatterns weighted_patterns(const PatternSums& sums, Count count, Sum sum) {
  std::vector<Eigen::Index> chosen;
  for (size_t g = 0; g < sums.patterns(); ++g) {
    if (count(g) > 0) chosen.push_back(static_cast<Eigen::Index>(g));
  }
  WeightedPatterns out{select_rows(sums.design(), chosen),
                       Eigen::VectorXd(static_cast<Eigen::Index>(chosen.size())),
                       Eigen::VectorXd(static_cast<Eigen::Index>(chosen.size()))};
  for (size_t k = 0; k < chosen.size(); ++k) {
    const auto g = static_cast<size_t>(chosen[k]);
    const auto n = static_cast<double>(count(g));
    out.weight[static_cast<Eigen::Index>(k)] = n;
    out.outcome[static_cast<Eigen::Index>(k)] = sum(g) / n;
  }
  return out;
}

}  // namespace

std::optional<TwoPartError> validate_model_input(const ModelInput& input) {
  if (auto invalid = check_design_and_outcome<TwoPartError>(input)) return invalid;
  const Eigen::MatrixXd& x = input.design;
  if (input.weights) {
    const Eigen::MatrixXd& w = *input.weights;
    if (w.cols() != 1 || w.rows() != x.rows()) return error_of(TwoPartErrorKind::InvalidWeights);
    if (!all_finite(w)) return error_of(TwoPartErrorKind::NonFiniteInput);
    if (!(w.array() > 0.0).all()) return error_of(TwoPartErrorKind::NonPositiveWeight);
  }
  if (input.cluster_ids && static_cast<Eigen::Index>(input.cluster_ids->size()) != x.rows()) {
    return dimension_mismatch(static_cast<Eigen::Index>(input.cluster_ids->size()), x.rows());
  }
  return std::nullopt;
}

brindel::expected<TwoPartFit, TwoPartError> fit_two_part(const ModelInput& input,
                                                         const TwoPartOptions& options) {
  if (auto invalid = validate_model_input(input)) return brindel::fail(*invalid);
  const Eigen::MatrixXd& x = input.design;
  const auto y = input.outcome.col(0);
  const Eigen::VectorXd z = indicator(y);
  const Eigen::VectorXd w =
      input.weights ? Eigen::VectorXd(input.weights->col(0)) : Eigen::VectorXd::Ones(x.rows());
  auto logistic = logistic_solution(x, z, w, options);
  if (!logistic) return brindel::fail(logistic.error());
  // Selected after the logistic part: with no positive outcome its failure is reported.
  const std::vector<Eigen::Index> positive_rows = positive_row_indices(y);
  if (positive_rows.empty()) return brindel::fail(error_of(TwoPartErrorKind::NoPositiveOutcomes));
  const Eigen::MatrixXd x_pos = select_rows(x, positive_rows);
  const Eigen::VectorXd y_pos = select_entries(y, positive_rows);
  const Eigen::VectorXd w_pos = select_entries(w, positive_rows);
  auto positive = positive_solution(x_pos, y_pos, w_pos, mean_of_column(y_pos), options);
  if (!positive) return brindel::fail(positive.error());

  // Cluster ids without robust covariances leave the plain fit unchanged.
  const bool clustered = input.cluster_ids && options.robust_covariance;
  std::vector<uint64_t> ids_pos;
  if (clustered) {
    ids_pos.reserve(positive_rows.size());
    for (const Eigen::Index i : positive_rows) ids_pos.push_back((*input.cluster_ids)[i]);
  }
  auto logistic_cov =
      clustered
          ? cluster_robust_covariance(x, z, w, logistic->coefficients, *input.cluster_ids, options,
                                      TwoPartComponent::Logistic)
          : part_covariance(x, z, w, logistic->coefficients, options, TwoPartComponent::Logistic);
  if (!logistic_cov) return brindel::fail(logistic_cov.error());
  auto positive_cov = clustered
                          ? cluster_robust_covariance(x_pos, y_pos, w_pos, positive->coefficients,
                                                      ids_pos, options, TwoPartComponent::Positive)
                          : part_covariance(x_pos, y_pos, w_pos, positive->coefficients, options,
                                            TwoPartComponent::Positive);
  if (!positive_cov) return brindel::fail(positive_cov.error());

  TwoPartFit fit;
  fit.logistic = part_fit(std::move(*logistic), std::move(*logistic_cov));
  fit.positive = part_fit(std::move(*positive), std::move(*positive_cov));
  fit.robust_covariance = options.robust_covariance;
  fit.clustered = clustered;
  if (clustered) fit.n_clusters = count_clusters(*input.cluster_ids);
  return fit;
}

brindel::expected<TwoPartFit, TwoPartError> fit_two_part(const PatternSums& sums,
                                                         const TwoPartOptions& options) {
  if (auto invalid = check_pattern_sums<TwoPartError>(sums)) return brindel::fail(*invalid);
  const WeightedPatterns all = weighted_patterns(
      sums, [&](size_t g) { return sums[g].rows; },
      [&](size_t g) { return static_cast<double>(sums[g].positive_rows); });
  auto logistic = logistic_solution(all.x, all.outcome, all.weight, options);
  if (!logistic) return brindel::fail(logistic.error());
  const WeightedPatterns pos = weighted_patterns(
      sums, [&](size_t g) { return sums[g].positive_rows; },
      [&](size_t g) { return sums[g].sum_y; });
  if (pos.x.rows() == 0) return brindel::fail(error_of(TwoPartErrorKind::NoPositiveOutcomes));
  double total_y = 0.0;
  uint64_t n_positive = 0;
  for (size_t g = 0; g < sums.patterns(); ++g) {
    total_y += sums[g].sum_y;
    n_positive += sums[g].positive_rows;
  }
  auto positive = positive_solution(pos.x, pos.outcome, pos.weight,
                                    total_y / capped_count(n_positive), options);
  if (!positive) return brindel::fail(positive.error());

  // Model-based: the bread at the fitted coefficients, from the patterns alone.
  TwoPartOptions model_based = options;
  model_based.robust_covariance = false;
  auto logistic_cov = part_covariance(all.x, all.outcome, all.weight, logistic->coefficients,
                                      model_based, TwoPartComponent::Logistic);
  if (!logistic_cov) return brindel::fail(logistic_cov.error());
  auto positive_cov = part_covariance(pos.x, pos.outcome, pos.weight, positive->coefficients,
                                      model_based, TwoPartComponent::Positive);
  if (!positive_cov) return brindel::fail(positive_cov.error());
  TwoPartFit fit;
  fit.logistic = part_fit(std::move(*logistic), std::move(*logistic_cov));
  fit.positive = part_fit(std::move(*positive), std::move(*positive_cov));
  return fit;
}

brindel::expected<PartSolution, TwoPartError> fit_logistic_part(const MatrixRef& x,
                                                                const VectorRef& z,
                                                                const VectorRef& w,
                                                                const TwoPartOptions& options) {
  if (auto bad = length_mismatch(x, {z.size(), w.size()})) return brindel::fail(*bad);
  return logistic_solution(x, z, w, options);
}

brindel::expected<PartSolution, TwoPartError> fit_positive_part(const MatrixRef& x,
                                                                const VectorRef& y,
                                                                const VectorRef& w,
                                                                const TwoPartOptions& options) {
  if (auto bad = length_mismatch(x, {y.size(), w.size()})) return brindel::fail(*bad);
  return positive_solution(x, y, w, x.cols() > 0 ? mean_of_column(y) : 0.0, options);
}

std::vector<Eigen::Index> positive_row_indices(const VectorRef& y) {
  // Branch-free: costs are positive in an unpredictable pattern.
  std::vector<Eigen::Index> rows(static_cast<size_t>(y.size()));
  size_t count = 0;
  for (Eigen::Index i = 0; i < y.size(); ++i) {
    rows[count] = i;
    count += y[i] > 0.0 ? 1 : 0;
  }
  rows.resize(count);
  return rows;
}

brindel::expected<Eigen::MatrixXd, TwoPartError> part_covariance(
    const MatrixRef& x, const VectorRef& outcome, const VectorRef& w, const VectorRef& b,
    const TwoPartOptions& options, TwoPartComponent component) {
  if (auto bad = length_mismatch(x, {outcome.size(), w.size()}, b.size())) {
    return brindel::fail(*bad);
  }
  const MeatKind meat = options.robust_covariance ? MeatKind::Sandwich : MeatKind::None;
  return covariance_of(x, outcome, w, b, options, component, meat, {});
}

brindel::expected<Eigen::MatrixXd, TwoPartError> cluster_robust_covariance(
    const MatrixRef& x, const VectorRef& outcome, const VectorRef& w, const VectorRef& b,
    std::span<const uint64_t> cluster_ids, const TwoPartOptions& options,
    TwoPartComponent component) {
  if (auto bad = length_mismatch(
          x, {outcome.size(), w.size(), static_cast<Eigen::Index>(cluster_ids.size())}, b.size())) {
    return brindel::fail(*bad);
  }
  return covariance_of(x, outcome, w, b, options, component, MeatKind::Cluster, cluster_ids);
}

TwoPartPrediction predict_two_part(const TwoPartFit& fit, const MatrixRef& x) {
  const Eigen::Index n = x.rows();
  Eigen::MatrixXd coefficients(x.cols(), 2);
  coefficients << fit.logistic.coefficients, fit.positive.coefficients;
  TwoPartPrediction out{Eigen::VectorXd(n), Eigen::VectorXd(n), Eigen::VectorXd(n)};
  for_each_row_block(x, coefficients,
                     [&](Eigen::Index start, Eigen::Index m, const Eigen::MatrixXd& eta) {
                       for (Eigen::Index k = 0; k < m; ++k) {
                         const double probability = logistic(eta(k, 0));
                         const double positive_mean = std::exp(eta(k, 1));
                         out.probability[start + k] = probability;
                         out.positive_mean[start + k] = positive_mean;
                         out.expected[start + k] = probability * positive_mean;
                       }
                     });
  return out;
}

}  // namespace ostrel
