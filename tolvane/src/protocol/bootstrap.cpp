#include "tolvane/src/protocol/bootstrap.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "tolvane/src/protocol/percentile_position.hpp"

namespace tolvane {
namespace {

void append_if_finite(std::vector<double>& list, const std::optional<double>& estimate) {
  if (estimate && std::isfinite(*estimate)) list.push_back(*estimate);
}

}  // namespace

void resample_with_replacement(const ModelSample& sample, brindel::SeededRng& rng,
                               Resample& resample) {
  const size_t n = sample.rows.size();
  resample.sums.clear();
  resample.patterns.resize(n);
  // Drawn rows lie anywhere in a sample of national size. A batch of draws is made first and
  // its rows then read in a loop of independent loads, so their cache misses overlap instead
  // of waiting one by one behind the generator.
  constexpr size_t kBatch = 1024;
  std::array<size_t, kBatch> drawn;
  std::array<SampleRow, kBatch> rows;
  for (size_t start = 0; start < n; start += kBatch) {
    const size_t m = std::min(kBatch, n - start);
    for (size_t i = 0; i < m; ++i) drawn[i] = static_cast<size_t>(rng.uniform_index(n));
    for (size_t i = 0; i < m; ++i) rows[i] = sample.rows[drawn[i]];
    for (size_t i = 0; i < m; ++i) {
      resample.patterns[start + i] = rows[i].pattern;
      resample.sums.add(rows[i].pattern, rows[i].outcome, rows[i].log_outcome);
    }
  }
}

std::optional<Interval> percentile_interval(std::vector<double> estimates) {
  if (estimates.empty()) return std::nullopt;
  std::stable_sort(estimates.begin(), estimates.end());
  const size_t m = estimates.size();
  return Interval{estimates[percentile_position(m, 0.025)],
                  estimates[percentile_position(m, 0.975)]};
}

BootstrapIntervals bootstrap_adjusted_mean_diffs(const ModelSample& sample, uint64_t iterations,
                                                 uint64_t seed) {
  if (sample.rows.size() < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  brindel::SeededRng rng(seed);
  Resample resample(sample);
  std::vector<double> two_part;
  std::vector<double> lognormal;
  for (uint64_t i = 0; i < iterations; ++i) {
    resample_with_replacement(sample, rng, resample);
    const AdjustedMeanDiffs est = estimate_adjusted_mean_diffs(resample.sums, resample.patterns);
    append_if_finite(two_part, est.two_part);
    append_if_finite(lognormal, est.lognormal);
  }
  return {percentile_interval(std::move(two_part)), percentile_interval(std::move(lognormal))};
}

BootstrapIntervals bootstrap_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                                 OutcomeSelector selector, uint64_t iterations,
                                                 uint64_t seed) {
  if (rows.size() < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  return bootstrap_adjusted_mean_diffs(build_model_sample(rows, selector), iterations, seed);
}

}  // namespace tolvane
