#include "tolvane/src/protocol/adjusted_mean_diffs.hpp"

#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/two_part.hpp"

namespace tolvane {
namespace {

ostrel::TwoPartOptions two_part_options() {
  ostrel::TwoPartOptions options;
  options.penalty.kind = ostrel::PenaltyKind::None;
  options.max_iterations = 50;
  options.tolerance = 1e-6;
  options.weight_floor = 1e-6;
  options.robust_covariance = false;
  return options;
}

ostrel::LognormalOptions lognormal_options() {
  ostrel::LognormalOptions options;
  options.max_iterations = 1;
  options.tolerance = 1e-12;
  options.ridge_lambda = 0.0;
  options.unpenalized_intercept = true;
  options.robust_covariance = false;
  return options;
}

// The pattern rows with the case flag set to `value`.
Eigen::MatrixXd with_case_flag(const Eigen::MatrixXd& patterns, double value) {
  Eigen::MatrixXd x = patterns;
  x.col(kCaseColumn).setConstant(value);
  return x;
}

// Each pattern's prediction as a case minus its prediction as a non-case; a row of the
// pattern predicts exactly so, its design row being the pattern's.
struct PatternContrasts {
  std::optional<Eigen::VectorXd> two_part;
  std::optional<Eigen::VectorXd> lognormal;
};

PatternContrasts fit_contrasts(const ostrel::PatternSums& sums) {
  const Eigen::MatrixXd as_case = with_case_flag(sums.design(), 1.0);
  const Eigen::MatrixXd as_non_case = with_case_flag(sums.design(), 0.0);
  PatternContrasts contrasts;
  if (const auto fit = ostrel::fit_two_part(sums, two_part_options())) {
    contrasts.two_part = ostrel::predict_two_part(*fit, as_case).expected -
                         ostrel::predict_two_part(*fit, as_non_case).expected;
  }
  if (const auto fit = ostrel::fit_lognormal(sums, lognormal_options())) {
    contrasts.lognormal =
        ostrel::predict_lognormal(*fit, as_case) - ostrel::predict_lognormal(*fit, as_non_case);
  }
  return contrasts;
}

// The estimates of each outcome: sums over the rows, in row order, of their patterns'
// contrasts, divided by the row count.
template <class PatternOf>
std::vector<AdjustedMeanDiffs> estimate(std::span<const ostrel::PatternSums> sums, size_t n,
                                        PatternOf pattern_of) {
  std::vector<AdjustedMeanDiffs> results(sums.size());
  for (size_t k = 0; k < sums.size(); ++k) {
    AdjustedMeanDiffs& result = results[k];
    result.n_rows = n;
    if (n == 0) continue;
    result.n_positive = sums[k].positive_rows();
    const PatternContrasts contrasts = fit_contrasts(sums[k]);
    if (!contrasts.two_part && !contrasts.lognormal) continue;
    // One pass for both models: the two sums are independent chains of additions. A failed
    // fit's chain adds zeros and is not reported.
    const Eigen::VectorXd none = Eigen::VectorXd::Zero(sums[k].design().rows());
    const Eigen::VectorXd& two_part = contrasts.two_part ? *contrasts.two_part : none;
    const Eigen::VectorXd& lognormal = contrasts.lognormal ? *contrasts.lognormal : none;
    double two_part_sum = 0.0;
    double lognormal_sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const auto g = static_cast<Eigen::Index>(pattern_of(i));
      two_part_sum += two_part[g];
      lognormal_sum += lognormal[g];
    }
    const double rows = static_cast<double>(n);
    if (contrasts.two_part) result.two_part = two_part_sum / rows;
    if (contrasts.lognormal) result.lognormal = lognormal_sum / rows;
  }
  return results;
}

std::vector<ostrel::PatternSums> sample_sums(const ModelSample& sample) {
  std::vector<ostrel::PatternSums> sums(sample.outcomes(), ostrel::PatternSums(sample.patterns()));
  for (size_t i = 0; i < sample.rows(); ++i) {
    for (size_t k = 0; k < sample.outcomes(); ++k) {
      sums[k].add(sample.pattern(i), sample.outcome(i, k), sample.log_outcome(i, k));
    }
  }
  return sums;
}

}  // namespace

std::vector<AdjustedMeanDiffs> estimate_adjusted_mean_diffs(
    std::span<const ostrel::PatternSums> sums, std::span<const size_t> row_patterns) {
  return estimate(sums, row_patterns.size(), [&](size_t i) { return row_patterns[i]; });
}

std::vector<AdjustedMeanDiffs> fit_adjusted_mean_diffs(const ModelSample& sample) {
  return estimate(sample_sums(sample), sample.rows(), [&](size_t i) { return sample.pattern(i); });
}

AdjustedMeanDiffs fit_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                          OutcomeSelector selector) {
  return fit_adjusted_mean_diffs(build_model_sample(rows, selector)).front();
}

}  // namespace tolvane
