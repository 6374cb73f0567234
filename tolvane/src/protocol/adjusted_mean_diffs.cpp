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

// Every row predicted as a case and as a non-case; the mean over the rows of the difference,
// summed in row order. The two predictions are formed block by block, so no copy of the
// design and no column of n predictions is kept.
double mean_difference(double sum, const ostrel::ModelInput& sample) {
  return sum / static_cast<double>(sample.design.rows());
}

std::optional<double> two_part_estimate(const ostrel::ModelInput& sample,
                                        ostrel::InputCheck check) {
  const auto fit = ostrel::fit_two_part(sample, two_part_options(), check);
  if (!fit) return std::nullopt;
  return mean_difference(ostrel::sum_two_part_contrast(*fit, sample.design, kCaseColumn), sample);
}

std::optional<double> lognormal_estimate(const ostrel::ModelInput& sample,
                                         ostrel::InputCheck check) {
  const auto fit = ostrel::fit_lognormal(sample, lognormal_options(), check);
  if (!fit) return std::nullopt;
  return mean_difference(ostrel::sum_lognormal_contrast(*fit, sample.design, kCaseColumn), sample);
}

}  // namespace

AdjustedMeanDiffs estimate_adjusted_mean_diffs(const ostrel::ModelInput& sample,
                                               ostrel::InputCheck check) {
  AdjustedMeanDiffs result;
  result.n_rows = static_cast<uint64_t>(sample.outcome.rows());
  if (result.n_rows == 0) return result;
  result.n_positive = static_cast<uint64_t>((sample.outcome.array() > 0.0).count());
  result.two_part = two_part_estimate(sample, check);
  result.lognormal = lognormal_estimate(sample, check);
  return result;
}

AdjustedMeanDiffs fit_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                          OutcomeSelector selector) {
  return estimate_adjusted_mean_diffs(build_model_input(rows, selector));
}

}  // namespace tolvane
