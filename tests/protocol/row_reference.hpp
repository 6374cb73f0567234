/*
 * Builds ostrel model inputs from panel rows or unit observations, fits both models on them
 * directly and bootstraps with a seeded generator. This gives reference values that tests compare
 * with the production code through close(). Both input builders put the case flag in design column
 * 1, which reference_estimates overwrites to predict every row as case and as non-case.
 * reference_bootstrap draws all resamples from one SeededRng in iteration order, refits each one
 * through reference_estimates and turns the finite estimates into percentile intervals.
 */
#pragma once
// The plain definition of the protocol estimates, for differential tests: every row's design
// and outcome copied into matrices, both models fitted on the rows, every row predicted on
// copies of the design with the case flag set to 1 and to 0, the differences summed in row
// order; the bootstrap refits copies of the drawn rows.
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "brindel/src/seeded_rng.hpp"
#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/two_part.hpp"
#include "tolvane/src/protocol/adjusted_mean_diffs.hpp"
#include "tolvane/src/protocol/bootstrap.hpp"
#include "tolvane/src/protocol/model_design.hpp"

namespace tolvane::testing {

inline ostrel::ModelInput row_model_input(std::span<const PanelRow> rows,
                                          OutcomeSelector selector) {
  const auto n = static_cast<Eigen::Index>(rows.size());
  ostrel::ModelInput input{Eigen::MatrixXd(n, 4), Eigen::MatrixXd(n, 1), {}, {}};
  for (Eigen::Index i = 0; i < n; ++i) {
    const PanelRow& row = rows[static_cast<size_t>(i)];
    for (Eigen::Index j = 0; j < 4; ++j) {
      // Four columns, each filled by design_matrix_value with its column index.
      input.design(i, j) = design_matrix_value(row, static_cast<size_t>(j));
    }
    input.outcome(i, 0) = outcome_value(row, selector);
  }
  return input;
}

inline ostrel::ModelInput unit_model_input(std::span<const UnitObservation> units) {
  const auto n = static_cast<Eigen::Index>(units.size());
  ostrel::ModelInput input{Eigen::MatrixXd(n, 3), Eigen::MatrixXd(n, 1), {}, {}};
  for (Eigen::Index i = 0; i < n; ++i) {
    const UnitObservation& unit = units[static_cast<size_t>(i)];
    // Intercept, case flag and male flag, in that column order.
    input.design.row(i) << 1.0, unit.is_case ? 1.0 : 0.0, unit.male ? 1.0 : 0.0;
    input.outcome(i, 0) = unit.outcome;
  }
  return input;
}

inline AdjustedMeanDiffs reference_estimates(const ostrel::ModelInput& input) {
  AdjustedMeanDiffs est;
  est.n_rows = static_cast<uint64_t>(input.outcome.rows());
  // No rows: counts of zero and both estimates absent.
  if (est.n_rows == 0) return est;
  // Only outcomes above zero are counted; NaN compares false and is not counted.
  est.n_positive = static_cast<uint64_t>((input.outcome.array() > 0.0).count());
  Eigen::MatrixXd as_case = input.design;
  Eigen::MatrixXd as_non_case = input.design;
  as_case.col(1).setOnes();
  as_non_case.col(1).setZero();
  // Each estimate is the mean over all rows of the prediction as case less the prediction as
  // non-case; for example, differences of 6 and 4 on two rows give 5.
  const double n = static_cast<double>(est.n_rows);
  const ostrel::TwoPartOptions two_part_options{{}, 50, 1e-6, 1e-6, false};
  // A fit that returns no value leaves that estimate absent, and the other model is still tried.
  if (const auto fit = ostrel::fit_two_part(input, two_part_options)) {
    const Eigen::VectorXd e1 = ostrel::predict_two_part(*fit, as_case).expected;
    const Eigen::VectorXd e0 = ostrel::predict_two_part(*fit, as_non_case).expected;
    double sum = 0.0;
    for (Eigen::Index i = 0; i < e1.size(); ++i) sum += e1[i] - e0[i];
    est.two_part = sum / n;
  }
  const ostrel::LognormalOptions lognormal_options{1, 1e-12, 0.0, true, false};
  if (const auto fit = ostrel::fit_lognormal(input, lognormal_options)) {
    const Eigen::VectorXd l1 = ostrel::predict_lognormal(*fit, as_case);
    const Eigen::VectorXd l0 = ostrel::predict_lognormal(*fit, as_non_case);
    double sum = 0.0;
    for (Eigen::Index i = 0; i < l1.size(); ++i) sum += l1[i] - l0[i];
    est.lognormal = sum / n;
  }
  return est;
}

// Row j of the result is a copy of row k_j of the input, k_j the j-th draw.
inline ostrel::ModelInput resample_rows(const ostrel::ModelInput& input, brindel::SeededRng& rng) {
  const Eigen::Index n = input.outcome.rows();
  ostrel::ModelInput resample{
      Eigen::MatrixXd(n, input.design.cols()), Eigen::MatrixXd(n, 1), {}, {}};
  for (Eigen::Index j = 0; j < n; ++j) {
    // One draw per output row, so input rows can repeat or be left out.
    const auto k = static_cast<Eigen::Index>(rng.uniform_index(static_cast<uint64_t>(n)));
    resample.design.row(j) = input.design.row(k);
    resample.outcome(j, 0) = input.outcome(k, 0);
  }
  return resample;
}

// Every resample's estimates, in resample order.
inline std::vector<AdjustedMeanDiffs> reference_resample_estimates(const ostrel::ModelInput& input,
                                                                   uint64_t iterations,
                                                                   uint64_t seed) {
  // One generator serves all iterations: each resample continues the draws of the one before, so
  // the same seed gives the same sequence of resamples.
  brindel::SeededRng rng(seed);
  std::vector<AdjustedMeanDiffs> estimates;
  for (uint64_t i = 0; i < iterations; ++i) {
    estimates.push_back(reference_estimates(resample_rows(input, rng)));
  }
  return estimates;
}

inline BootstrapIntervals reference_bootstrap(const ostrel::ModelInput& input, uint64_t iterations,
                                              uint64_t seed) {
  // Fewer than 20 rows or fewer than 20 iterations give both intervals absent.
  if (input.outcome.rows() < 20 || iterations < 20) return {};
  std::vector<double> two_part;
  std::vector<double> lognormal;
  for (const AdjustedMeanDiffs& est : reference_resample_estimates(input, iterations, seed)) {
    // Absent and non-finite estimates are left out, so an interval can rest on fewer values than
    // there are iterations.
    if (est.two_part && std::isfinite(*est.two_part)) two_part.push_back(*est.two_part);
    if (est.lognormal && std::isfinite(*est.lognormal)) lognormal.push_back(*est.lognormal);
  }
  return {percentile_interval(two_part), percentile_interval(lognormal)};
}

// |a - b| within `relative` of the larger magnitude; both absent counts as close.
inline bool close(const std::optional<double>& a, const std::optional<double>& b,
                  double relative = 1e-10) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // For example, 100 and 100 + 1e-9 are close at 1e-10, since 1e-9 ≤ 1e-8; 0 is close only to 0,
  // and NaN is close to nothing.
  return std::abs(*a - *b) <= relative * std::max(std::abs(*a), std::abs(*b));
}

inline bool close(const std::optional<Interval>& a, const std::optional<Interval>& b,
                  double relative = 1e-10) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // Both ends of the interval must be close.
  return close(a->first, b->first, relative) && close(a->second, b->second, relative);
}

}  // namespace tolvane::testing
