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

void set_with_case_flag(const Eigen::MatrixXd& design, double value, Eigen::MatrixXd& out) {
  out = design;
  out.col(kCaseColumn).setConstant(value);
}

// Mean over the rows of (as case - as non-case), summed in row order.
double mean_difference(const Eigen::VectorXd& as_case, const Eigen::VectorXd& as_control) {
  double sum = 0.0;
  for (Eigen::Index i = 0; i < as_case.size(); ++i) sum += as_case(i) - as_control(i);
  return sum / static_cast<double>(as_case.size());
}

std::optional<double> two_part_estimate(const ostrel::ModelInput& sample,
                                        const RecycledDesigns& designs) {
  const auto fit = ostrel::fit_two_part(sample, two_part_options());
  if (!fit) return std::nullopt;
  return mean_difference(ostrel::predict_two_part(*fit, designs.as_case).expected,
                         ostrel::predict_two_part(*fit, designs.as_control).expected);
}

std::optional<double> lognormal_estimate(const ostrel::ModelInput& sample,
                                         const RecycledDesigns& designs) {
  const auto fit = ostrel::fit_lognormal(sample, lognormal_options());
  if (!fit) return std::nullopt;
  return mean_difference(ostrel::predict_lognormal(*fit, designs.as_case),
                         ostrel::predict_lognormal(*fit, designs.as_control));
}

}  // namespace

AdjustedMeanDiffs estimate_adjusted_mean_diffs(const ostrel::ModelInput& sample) {
  RecycledDesigns designs;
  return estimate_adjusted_mean_diffs(sample, designs);
}

AdjustedMeanDiffs estimate_adjusted_mean_diffs(const ostrel::ModelInput& sample,
                                               RecycledDesigns& designs) {
  AdjustedMeanDiffs result;
  result.n_rows = static_cast<uint64_t>(sample.outcome.rows());
  if (result.n_rows == 0) return result;
  result.n_positive = static_cast<uint64_t>((sample.outcome.array() > 0.0).count());
  set_with_case_flag(sample.design, 1.0, designs.as_case);
  set_with_case_flag(sample.design, 0.0, designs.as_control);
  result.two_part = two_part_estimate(sample, designs);
  result.lognormal = lognormal_estimate(sample, designs);
  return result;
}

AdjustedMeanDiffs fit_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                          OutcomeSelector selector) {
  return estimate_adjusted_mean_diffs(build_model_input(rows, selector));
}

}  // namespace tolvane
