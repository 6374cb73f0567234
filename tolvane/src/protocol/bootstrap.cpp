#include "tolvane/src/protocol/bootstrap.hpp"

#include <algorithm>
#include <cmath>

#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/two_part.hpp"
#include "tolvane/src/protocol/fit_pool.hpp"
#include "tolvane/src/protocol/percentile_position.hpp"

namespace tolvane {
namespace {

void append_if_finite(std::vector<double>& list, const std::optional<double>& estimate) {
  if (estimate && std::isfinite(*estimate)) list.push_back(*estimate);
}

// The finite estimates of each model, in resample order.
struct ResampleEstimates {
  std::vector<double> two_part;
  std::vector<double> lognormal;

  void add(const AdjustedMeanDiffs& est) {
    append_if_finite(two_part, est.two_part);
    append_if_finite(lognormal, est.lognormal);
  }
};

// Draws stay sequential on one generator on the calling thread; each fit reads only the
// sample, its own draws and its worker's workspace, and the estimates are added in resample
// order, so the result does not depend on the number of workers.
template <class Position>
ResampleEstimates fit_resamples(const ostrel::ModelInput& sample, uint64_t iterations,
                                uint64_t seed) {
  brindel::SeededRng rng(seed);
  const auto n = static_cast<size_t>(sample.outcome.rows());
  // Drawn rows are copies of the sample's rows (without weights or cluster ids), so when the
  // sample passes both fits' input checks every resample does, and they are run once here.
  const ostrel::InputCheck check =
      !ostrel::validate_model_input(sample) && !ostrel::validate_lognormal_input(sample)
          ? ostrel::InputCheck::Skip
          : ostrel::InputCheck::Run;
  ResampleEstimates estimates;
  run_ordered<std::vector<Position>, ResampleWorkspace>(
      static_cast<size_t>(iterations),
      [&](size_t, std::vector<Position>& drawn) { resample_indices(n, rng, drawn); },
      [&](const std::vector<Position>& drawn, ResampleWorkspace& workspace) {
        return fit_resample(sample, std::span<const Position>(drawn), workspace, check);
      },
      [&](const AdjustedMeanDiffs& est) { estimates.add(est); });
  return estimates;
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

void resample_indices(size_t n, brindel::SeededRng& rng, std::vector<uint32_t>& drawn) {
  drawn.resize(n);
  for (uint32_t& k : drawn) k = static_cast<uint32_t>(rng.uniform_index(n));
}

AdjustedMeanDiffs fit_resample(const ostrel::ModelInput& sample, std::span<const size_t> drawn,
                               ResampleWorkspace& workspace, ostrel::InputCheck check) {
  gather_rows(sample, drawn, workspace.resample);
  return estimate_adjusted_mean_diffs(workspace.resample, check);
}

AdjustedMeanDiffs fit_resample(const ostrel::ModelInput& sample, std::span<const uint32_t> drawn,
                               ResampleWorkspace& workspace, ostrel::InputCheck check) {
  gather_rows(sample, drawn, workspace.resample);
  return estimate_adjusted_mean_diffs(workspace.resample, check);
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
  // Positions in 32 bits where they fit: the pipeline holds several draws at a time.
  ResampleEstimates estimates = n <= (uint64_t{1} << 32)
                                    ? fit_resamples<uint32_t>(sample, iterations, seed)
                                    : fit_resamples<size_t>(sample, iterations, seed);
  return {percentile_interval(std::move(estimates.two_part)),
          percentile_interval(std::move(estimates.lognormal))};
}

BootstrapIntervals bootstrap_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                                 OutcomeSelector selector, uint64_t iterations,
                                                 uint64_t seed) {
  if (rows.size() < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  return bootstrap_model_sample(build_model_input(rows, selector), iterations, seed);
}

}  // namespace tolvane
