#include "tolvane/src/protocol/bootstrap.hpp"

#include <algorithm>
#include <cmath>

#include "tolvane/src/protocol/percentile_position.hpp"

namespace tolvane {
namespace {

// The estimates of every resample, in resample order. Draws stay sequential on one
// generator; each fit reads only the sample, its own draws and its worker's workspace, so
// fits can be spread over workers while the results keep this order.
std::vector<AdjustedMeanDiffs> fit_resamples(const ostrel::ModelInput& sample, uint64_t iterations,
                                             uint64_t seed) {
  brindel::SeededRng rng(seed);
  const auto n = static_cast<size_t>(sample.outcome.rows());
  ResampleWorkspace workspace;
  std::vector<AdjustedMeanDiffs> estimates;
  for (uint64_t i = 0; i < iterations; ++i) {
    resample_indices(n, rng, workspace.drawn);
    estimates.push_back(fit_resample(sample, workspace.drawn, workspace));
  }
  return estimates;
}

void append_if_finite(std::vector<double>& list, const std::optional<double>& estimate) {
  if (estimate && std::isfinite(*estimate)) list.push_back(*estimate);
}

}  // namespace

std::vector<size_t> resample_indices(size_t n, brindel::SeededRng& rng) {
  std::vector<size_t> drawn;
  resample_indices(n, rng, drawn);
  return drawn;
}

void resample_indices(size_t n, brindel::SeededRng& rng, std::vector<size_t>& drawn) {
  drawn.resize(n);
  for (size_t& k : drawn) k = static_cast<size_t>(rng.uniform_index(n));
}

AdjustedMeanDiffs fit_resample(const ostrel::ModelInput& sample, std::span<const size_t> drawn,
                               ResampleWorkspace& workspace) {
  gather_rows(sample, drawn, workspace.resample);
  return estimate_adjusted_mean_diffs(workspace.resample, workspace.designs);
}

std::vector<PanelRow> resample_with_replacement(std::span<const PanelRow> rows,
                                                brindel::SeededRng& rng) {
  std::vector<PanelRow> resample;
  resample.reserve(rows.size());
  for (size_t k : resample_indices(rows.size(), rng)) resample.push_back(rows[k]);
  return resample;
}

std::optional<Interval> percentile_interval(std::vector<double> estimates) {
  if (estimates.empty()) return std::nullopt;
  std::stable_sort(estimates.begin(), estimates.end());
  const size_t m = estimates.size();
  return Interval{estimates[percentile_position(m, 0.025)],
                  estimates[percentile_position(m, 0.975)]};
}

BootstrapIntervals bootstrap_model_sample(const ostrel::ModelInput& sample, uint64_t iterations,
                                          uint64_t seed) {
  const auto n = static_cast<uint64_t>(sample.outcome.rows());
  if (n < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  std::vector<double> two_part;
  std::vector<double> lognormal;
  for (const AdjustedMeanDiffs& est : fit_resamples(sample, iterations, seed)) {
    append_if_finite(two_part, est.two_part);
    append_if_finite(lognormal, est.lognormal);
  }
  return {percentile_interval(std::move(two_part)), percentile_interval(std::move(lognormal))};
}

BootstrapIntervals bootstrap_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                                 OutcomeSelector selector, uint64_t iterations,
                                                 uint64_t seed) {
  if (rows.size() < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  return bootstrap_model_sample(build_model_input(rows, selector), iterations, seed);
}

}  // namespace tolvane
