#include "ostrel/src/models/two_part.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "ostrel/src/models/covariance.hpp"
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
std::expected<Eigen::VectorXd, TwoPartError> reweighted_step(const MatrixRef& x,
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
    return std::unexpected(error_of(TwoPartErrorKind::NonFiniteSolution));
  }
  return step;
}

// Iteratively reweighted least squares from b until the largest coefficient change of a
// step is below the tolerance.
template <class Working>
std::expected<PartSolution, TwoPartError> reweighted_fit(const MatrixRef& x, Eigen::VectorXd b,
                                                         const TwoPartOptions& options,
                                                         Working working) {
  for (uint64_t steps = 0;;) {
    if (steps >= options.max_iterations) {
      return std::unexpected(error_of(TwoPartErrorKind::NotConverged));
    }
    auto updated = reweighted_step(x, b, options, working);
    if (!updated) return std::unexpected(updated.error());
    ++steps;
    if (largest_change(*updated, b) < options.tolerance) {
      return PartSolution{std::move(*updated), steps};
    }
    b = std::move(*updated);
  }
}

// The penalty matrix of the covariance bread, when the penalty adds one.
std::optional<Eigen::MatrixXd> bread_penalty(Eigen::Index p, const Penalty& penalty) {
  const std::optional<double> t = penalty_value(penalty);
  if (!t || !(*t > 0.0)) return std::nullopt;
  return penalty_matrix(p, *t, penalty.unpenalized_intercept);
}

// Row accessors, so that default weights and the 0/1 indicator need no column of their own.
// The prior weights: the given column, or 1.0 everywhere.
struct Weights {
  const double* w = nullptr;
  double operator[](Eigen::Index i) const { return w != nullptr ? w[i] : 1.0; }
};

// An outcome column as given (z of the logistic part, y of the positive part).
struct Column {
  const double* v;
  double operator[](Eigen::Index i) const { return v[i]; }
};

// The 0/1 indicator of y > 0, read straight from y.
struct Indicator {
  const double* y;
  double operator[](Eigen::Index i) const { return y[i] > 0.0 ? 1.0 : 0.0; }
};

template <class Outcome>
std::expected<PartSolution, TwoPartError> logistic_solution(const MatrixRef& x, Outcome z,
                                                            Weights w,
                                                            const TwoPartOptions& options) {
  const double floor = options.weight_floor;
  // Everything of a row but its outcome and prior weight follows from eta, so it is
  // remembered per distinct eta; with the 0/1 indicator both possible quotients are.
  struct Working {
    double mu;
    double variance;
    double quotient[2];  // (0 - mu) / variance, (1 - mu) / variance
  };
  auto compute = [floor](double eta) {
    const double mu = logistic(eta);
    const double variance = logistic_working_weight(mu, 1.0, floor);
    return Working{mu, variance, {(0.0 - mu) / variance, (1.0 - mu) / variance}};
  };
  Memo<Working> memo(compute(0.0));
  auto working = [&](Eigen::Index start, Eigen::Index m, const double* eta, double* wk,
                     double* zk) {
    for (Eigen::Index k = 0; k < m; ++k) {
      const Working r = memo(eta[k], compute);
      wk[k] = r.variance * w[start + k];
      // Dividing by the variance alone keeps the prior weights in the fixed point: the
      // step solves sum w_i x_i (z_i - mu_i) = 0, the weighted likelihood equations.
      if constexpr (std::is_same_v<Outcome, Indicator>) {
        zk[k] = eta[k] + r.quotient[z.y[start + k] > 0.0 ? 1 : 0];
      } else {
        zk[k] = eta[k] + (z[start + k] - r.mu) / r.variance;
      }
    }
  };
  return reweighted_fit(x, Eigen::VectorXd::Zero(x.cols()), options, working);
}

std::expected<PartSolution, TwoPartError> positive_solution(const MatrixRef& x, const VectorRef& y,
                                                            Weights w,
                                                            const TwoPartOptions& options) {
  Eigen::VectorXd start = Eigen::VectorXd::Zero(x.cols());
  if (x.cols() > 0) {
    const double m = mean_of_column(y);
    if (m > 0.0) start[0] = std::log(m);
  }
  ExpMemo exp;
  auto working = [&](Eigen::Index first, Eigen::Index m, const double* eta, double* wk,
                     double* zk) {
    for (Eigen::Index k = 0; k < m; ++k) {
      const double mu = exp(eta[k]);
      wk[k] = w[first + k];
      zk[k] = eta[k] + (y[first + k] - mu) / mu;
    }
  };
  return reweighted_fit(x, std::move(start), options, working);
}

// Bread weights v and scores s of a fitted part over rows [start, start + m).
template <class Outcome>
void fill_bread_and_scores(TwoPartComponent component, double floor, const double* eta,
                           Outcome outcome, Weights w, Eigen::Index start, Eigen::Index m,
                           double* v, double* s, ExpMemo& exp) {
  for (Eigen::Index k = 0; k < m; ++k) {
    const double prior = w[start + k];
    if (component == TwoPartComponent::Logistic) {
      const double mu = logistic(eta[k], exp);
      v[k] = logistic_working_weight(mu, prior, floor);
      // The log-likelihood score: prior weight times the raw residual.
      s[k] = (outcome[start + k] - mu) * prior;
    } else {
      const double mu = exp(eta[k]);
      v[k] = prior;
      s[k] = (outcome[start + k] - mu) / mu * prior;
    }
  }
}

template <class Outcome>
std::expected<Eigen::MatrixXd, TwoPartError> covariance_of(const MatrixRef& x, Outcome outcome,
                                                           Weights w, const VectorRef& b,
                                                           const TwoPartOptions& options,
                                                           TwoPartComponent component,
                                                           MeatKind meat,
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
    ExpMemo exp;
    for_each_row_block(x, b, [&](Eigen::Index start, Eigen::Index m, const Eigen::MatrixXd& eta) {
      fill_bread_and_scores(component, options.weight_floor, eta.data(), outcome, w, start, m,
                            v.data(), s.data(), exp);
      sums.add_block(x.middleRows(start, m), start, v.data(), s.data());
    });
  }
  auto covariance = sums.covariance(bread_penalty(x.cols(), options.penalty));
  if (!covariance) return std::unexpected(error_of(TwoPartErrorKind::NonFiniteSolution));
  return std::move(*covariance);
}

// Coefficients of both parts and the rows the positive part was fitted on.
struct FittedParts {
  std::vector<Eigen::Index> positive_rows;
  Eigen::MatrixXd x_pos;
  Eigen::VectorXd y_pos;
  Eigen::VectorXd w_pos;  // empty without prior weights
  PartSolution logistic;
  PartSolution positive;
};

Weights prior_weights(const ModelInput& input) {
  return Weights{input.weights ? input.weights->data() : nullptr};
}

std::expected<FittedParts, TwoPartError> fit_parts(const ModelInput& input,
                                                   const TwoPartOptions& options) {
  const auto y = input.outcome.col(0);
  FittedParts parts;
  auto logistic_part =
      logistic_solution(input.design, Indicator{y.data()}, prior_weights(input), options);
  if (!logistic_part) return std::unexpected(logistic_part.error());
  parts.logistic = std::move(*logistic_part);
  parts.positive_rows = positive_row_indices(y);
  if (parts.positive_rows.empty()) {
    return std::unexpected(error_of(TwoPartErrorKind::NoPositiveOutcomes));
  }
  parts.x_pos = select_rows(input.design, parts.positive_rows);
  parts.y_pos = select_entries(y, parts.positive_rows);
  if (input.weights) parts.w_pos = select_entries(input.weights->col(0), parts.positive_rows);
  const Weights w_pos{input.weights ? parts.w_pos.data() : nullptr};
  auto positive_part = positive_solution(parts.x_pos, parts.y_pos, w_pos, options);
  if (!positive_part) return std::unexpected(positive_part.error());
  parts.positive = std::move(*positive_part);
  return parts;
}

struct Covariances {
  Eigen::MatrixXd logistic;
  Eigen::MatrixXd positive;
};

// Both parts' covariances: model-based, sandwich, or cluster-robust over each part's rows.
std::expected<Covariances, TwoPartError> part_covariances(const ModelInput& input,
                                                          const FittedParts& parts,
                                                          const TwoPartOptions& options,
                                                          bool clustered) {
  const MeatKind meat = clustered                   ? MeatKind::Cluster
                        : options.robust_covariance ? MeatKind::Sandwich
                                                    : MeatKind::None;
  std::span<const uint64_t> ids;
  std::vector<uint64_t> ids_pos;
  if (clustered) {
    ids = *input.cluster_ids;
    ids_pos.reserve(parts.positive_rows.size());
    for (const Eigen::Index i : parts.positive_rows) ids_pos.push_back(ids[i]);
  }
  auto logistic =
      covariance_of(input.design, Indicator{input.outcome.data()}, prior_weights(input),
                    parts.logistic.coefficients, options, TwoPartComponent::Logistic, meat, ids);
  if (!logistic) return std::unexpected(logistic.error());
  const Weights w_pos{input.weights ? parts.w_pos.data() : nullptr};
  auto positive =
      covariance_of(parts.x_pos, Column{parts.y_pos.data()}, w_pos, parts.positive.coefficients,
                    options, TwoPartComponent::Positive, meat, ids_pos);
  if (!positive) return std::unexpected(positive.error());
  return Covariances{std::move(*logistic), std::move(*positive)};
}

PartFit part_fit(PartSolution solution, Eigen::MatrixXd covariance) {
  PartFit fit{std::move(solution.coefficients), std::move(covariance), {}, solution.iterations};
  fit.std_errors = standard_errors(fit.covariance);
  return fit;
}

}  // namespace

std::optional<TwoPartError> validate_model_input(const ModelInput& input) {
  const Eigen::MatrixXd& x = input.design;
  const Eigen::MatrixXd& y = input.outcome;
  if (x.cols() == 0) return error_of(TwoPartErrorKind::EmptyDesign);
  if (y.cols() != 1) return error_of(TwoPartErrorKind::OutcomeNotColumn);
  if (x.rows() != y.rows()) return dimension_mismatch(x.rows(), y.rows());
  if (!all_finite(x) || !all_finite(y)) return error_of(TwoPartErrorKind::NonFiniteInput);
  if ((y.array() < 0.0).any()) return error_of(TwoPartErrorKind::NegativeOutcome);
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

std::expected<TwoPartFit, TwoPartError> fit_two_part(const ModelInput& input,
                                                     const TwoPartOptions& options,
                                                     InputCheck check) {
  if (check == InputCheck::Run) {
    if (auto invalid = validate_model_input(input)) return std::unexpected(*invalid);
  }
  auto parts = fit_parts(input, options);
  if (!parts) return std::unexpected(parts.error());
  // Cluster ids without robust covariances leave the plain fit unchanged.
  const bool clustered = input.cluster_ids && options.robust_covariance;
  auto covariances = part_covariances(input, *parts, options, clustered);
  if (!covariances) return std::unexpected(covariances.error());
  TwoPartFit fit;
  fit.logistic = part_fit(std::move(parts->logistic), std::move(covariances->logistic));
  fit.positive = part_fit(std::move(parts->positive), std::move(covariances->positive));
  fit.robust_covariance = options.robust_covariance;
  fit.clustered = clustered;
  if (clustered) fit.n_clusters = count_clusters(*input.cluster_ids);
  return fit;
}

std::expected<PartSolution, TwoPartError> fit_logistic_part(const MatrixRef& x, const VectorRef& z,
                                                            const VectorRef& w,
                                                            const TwoPartOptions& options) {
  return logistic_solution(x, Column{z.data()}, Weights{w.data()}, options);
}

std::expected<PartSolution, TwoPartError> fit_positive_part(const MatrixRef& x, const VectorRef& y,
                                                            const VectorRef& w,
                                                            const TwoPartOptions& options) {
  return positive_solution(x, y, Weights{w.data()}, options);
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

std::expected<Eigen::MatrixXd, TwoPartError> part_covariance(const MatrixRef& x,
                                                             const VectorRef& outcome,
                                                             const VectorRef& w, const VectorRef& b,
                                                             const TwoPartOptions& options,
                                                             TwoPartComponent component) {
  const MeatKind meat = options.robust_covariance ? MeatKind::Sandwich : MeatKind::None;
  return covariance_of(x, Column{outcome.data()}, Weights{w.data()}, b, options, component, meat,
                       {});
}

std::expected<Eigen::MatrixXd, TwoPartError> cluster_robust_covariance(
    const MatrixRef& x, const VectorRef& outcome, const VectorRef& w, const VectorRef& b,
    std::span<const uint64_t> cluster_ids, const TwoPartOptions& options,
    TwoPartComponent component) {
  return covariance_of(x, Column{outcome.data()}, Weights{w.data()}, b, options, component,
                       MeatKind::Cluster, cluster_ids);
}

TwoPartPrediction predict_two_part(const TwoPartFit& fit, const MatrixRef& x) {
  const Eigen::Index n = x.rows();
  Eigen::MatrixXd coefficients(x.cols(), 2);
  coefficients << fit.logistic.coefficients, fit.positive.coefficients;
  TwoPartPrediction out{Eigen::VectorXd(n), Eigen::VectorXd(n), Eigen::VectorXd(n)};
  ExpMemo exp;
  for_each_row_block(x, coefficients,
                     [&](Eigen::Index start, Eigen::Index m, const Eigen::MatrixXd& eta) {
                       for (Eigen::Index k = 0; k < m; ++k) {
                         const double probability = logistic(eta(k, 0), exp);
                         const double positive_mean = exp(eta(k, 1));
                         out.probability[start + k] = probability;
                         out.positive_mean[start + k] = positive_mean;
                         out.expected[start + k] = probability * positive_mean;
                       }
                     });
  return out;
}

double sum_two_part_contrast(const TwoPartFit& fit, const MatrixRef& x, Eigen::Index column) {
  Eigen::MatrixXd coefficients(x.cols(), 2);
  coefficients << fit.logistic.coefficients, fit.positive.coefficients;
  double sum = 0.0;
  ExpMemo exp;
  for_each_contrast_block(
      x, coefficients, column,
      [&](Eigen::Index, Eigen::Index m, const Eigen::MatrixXd& eta1, const Eigen::MatrixXd& eta0) {
        for (Eigen::Index k = 0; k < m; ++k) {
          const double e1 = logistic(eta1(k, 0), exp) * exp(eta1(k, 1));
          const double e0 = logistic(eta0(k, 0), exp) * exp(eta0(k, 1));
          sum += e1 - e0;
        }
      });
  return sum;
}

}  // namespace ostrel
