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

void draw_resample(size_t n, brindel::SeededRng& rng, Resample& resample) {
  resample.rows.resize(n);
  for (size_t& row : resample.rows) row = static_cast<size_t>(rng.uniform_index(n));
}

void sum_resample(const ModelSample& sample, Resample& resample) {
  resample.sums.clear();
  // Drawn rows lie anywhere in a sample of national size: a batch of them is read in a loop
  // of independent loads, so that their cache misses overlap, before any is added.
  constexpr size_t kBatch = 1024;
  std::array<SampleRow, kBatch> batch;
  const size_t n = resample.rows.size();
  for (size_t start = 0; start < n; start += kBatch) {
    const size_t m = std::min(kBatch, n - start);
    for (size_t i = 0; i < m; ++i) batch[i] = sample.rows[resample.rows[start + i]];
    for (size_t i = 0; i < m; ++i) {
      resample.rows[start + i] = batch[i].pattern;
      resample.sums.add(batch[i].pattern, batch[i].outcome, batch[i].log_outcome);
    }
  }
}

void resample_with_replacement(const ModelSample& sample, brindel::SeededRng& rng,
                               Resample& resample) {
  draw_resample(sample.rows.size(), rng, resample);
  sum_resample(sample, resample);
}

std::optional<Interval> percentile_interval(std::vector<double> estimates) {
  if (estimates.empty()) return std::nullopt;
  std::stable_sort(estimates.begin(), estimates.end());
  const size_t m = estimates.size();
  return Interval{estimates[percentile_position(m, 0.025)],
                  estimates[percentile_position(m, 0.975)]};
}

BootstrapIntervals bootstrap_adjusted_mean_diffs(const ModelSample& sample, uint64_t iterations,
                                                 uint64_t seed, brindel::WorkerPool& pool) {
  const size_t n = sample.rows.size();
  if (n < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  // The draws are a sequence on one generator and stay on this thread; the rest of each
  // resample (reading its rows, both fits, the estimates) runs on the pool, at most `ahead`
  // resamples beyond the oldest one not yet taken back, each in a buffer of its own.
  constexpr size_t kMostAhead = 4;
  const size_t ahead = std::min<size_t>(kMostAhead, pool.workers());
  std::vector<Resample> buffers(ahead, Resample(sample));
  std::vector<double> two_part;
  std::vector<double> lognormal;
  const auto take = [&](const AdjustedMeanDiffs& est) {
    append_if_finite(two_part, est.two_part);
    append_if_finite(lognormal, est.lognormal);
  };
  brindel::SeededRng rng(seed);
  brindel::OrderedTasks<AdjustedMeanDiffs> resamples(pool);
  for (uint64_t i = 0; i < iterations; ++i) {
    // The oldest resample's buffer is the one to draw into next.
    if (resamples.pending() == ahead) take(resamples.take());
    Resample& resample = buffers[i % ahead];
    draw_resample(n, rng, resample);
    resamples.add([&sample, &resample] {
      sum_resample(sample, resample);
      return estimate_adjusted_mean_diffs(resample.sums, resample.rows);
    });
  }
  while (resamples.pending() > 0) take(resamples.take());
  return {percentile_interval(std::move(two_part)), percentile_interval(std::move(lognormal))};
}

BootstrapIntervals bootstrap_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                                 OutcomeSelector selector, uint64_t iterations,
                                                 uint64_t seed, brindel::WorkerPool& pool) {
  if (rows.size() < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  return bootstrap_adjusted_mean_diffs(build_model_sample(rows, selector), iterations, seed, pool);
}

}  // namespace tolvane
