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

std::vector<PanelRow> resample_with_replacement(std::span<const PanelRow> rows,
                                                brindel::SeededRng& rng) {
  std::vector<PanelRow> resample;
  resample.reserve(rows.size());
  draw_with_replacement(rows.size(), rng, [&](size_t k) { resample.push_back(rows[k]); });
  return resample;
}

void draw_resample(size_t n, brindel::SeededRng& rng, Resample& resample) {
  std::vector<size_t>& positions = resample.positions;
  positions = std::move(resample.patterns);
  positions.clear();
  positions.reserve(n);
  draw_with_replacement(n, rng, [&](size_t k) { positions.push_back(k); });
}

void sum_resample(const ModelSample& sample, Resample& resample) {
  for (ostrel::PatternSums& sums : resample.sums) sums.clear();
  // Drawn rows lie anywhere in a sample of national size. The patterns of a batch of them are
  // read first, in a loop of independent loads whose cache misses overlap (the rows' last
  // words fetched alongside), then the batch's rows are added from the cache.
  constexpr size_t kBatch = 1024;
  std::array<size_t, kBatch> patterns;
  const size_t last_word = sample.words_per_row() - 1;
  // Each position is overwritten by its pattern once read.
  std::vector<size_t>& drawn = resample.positions;
  const size_t n = drawn.size();
  for (size_t start = 0; start < n; start += kBatch) {
    const size_t m = std::min(kBatch, n - start);
    for (size_t i = 0; i < m; ++i) {
      const std::span<const uint64_t> words = sample.row_words(drawn[start + i]);
      __builtin_prefetch(&words[last_word]);
      patterns[i] = ModelSample::row_pattern(words);
    }
    for (size_t i = 0; i < m; ++i) {
      const std::span<const uint64_t> words = sample.row_words(drawn[start + i]);
      drawn[start + i] = patterns[i];
      for (size_t k = 0; k < resample.sums.size(); ++k) {
        resample.sums[k].add(patterns[i], ModelSample::row_outcome(words, k),
                             ModelSample::row_log_outcome(words, k));
      }
    }
  }
  resample.patterns = std::move(drawn);
  drawn.clear();
}

std::optional<Interval> percentile_interval(std::vector<double> estimates) {
  if (estimates.empty()) return std::nullopt;
  std::stable_sort(estimates.begin(), estimates.end());
  const size_t m = estimates.size();
  return Interval{estimates[percentile_position(m, 0.025)],
                  estimates[percentile_position(m, 0.975)]};
}

std::vector<BootstrapIntervals> bootstrap_adjusted_mean_diffs(const ModelSample& sample,
                                                              uint64_t iterations, uint64_t seed,
                                                              brindel::WorkerPool& pool) {
  const size_t n = sample.rows();
  if (n < kMinBootstrapRows || iterations < kMinBootstrapIterations) {
    return std::vector<BootstrapIntervals>(sample.outcomes());
  }
  // The draws are a sequence on one generator and stay on this thread; the rest of each
  // resample (reading its rows, the fits, the estimates) runs on the pool, at most `ahead`
  // resamples beyond the oldest one not yet taken back, each in a buffer of its own (n
  // positions: a few buffers bound the memory, and a few keep the pool busy).
  constexpr size_t kMostAhead = 4;
  const size_t ahead = std::min<size_t>(kMostAhead, pool.workers());
  std::vector<Resample> buffers(ahead, Resample(sample));
  std::vector<std::vector<double>> two_part(sample.outcomes());
  std::vector<std::vector<double>> lognormal(sample.outcomes());
  const auto collect = [&](const std::vector<AdjustedMeanDiffs>& estimates) {
    for (size_t k = 0; k < estimates.size(); ++k) {
      append_if_finite(two_part[k], estimates[k].two_part);
      append_if_finite(lognormal[k], estimates[k].lognormal);
    }
  };
  brindel::SeededRng rng(seed);
  brindel::run_with_lookahead(
      pool, iterations, ahead,
      [&](size_t i) {
        // Task i - ahead, the last to use this buffer, has been taken back.
        Resample& resample = buffers[i % ahead];
        draw_resample(n, rng, resample);
        return [&sample, &resample] {
          sum_resample(sample, resample);
          return estimate_adjusted_mean_diffs(resample.sums, resample.patterns);
        };
      },
      collect);
  std::vector<BootstrapIntervals> intervals;
  for (size_t k = 0; k < sample.outcomes(); ++k) {
    intervals.push_back({percentile_interval(std::move(two_part[k])),
                         percentile_interval(std::move(lognormal[k]))});
  }
  return intervals;
}

BootstrapIntervals bootstrap_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                                 OutcomeSelector selector, uint64_t iterations,
                                                 uint64_t seed, brindel::WorkerPool& pool) {
  if (rows.size() < kMinBootstrapRows || iterations < kMinBootstrapIterations) return {};
  return bootstrap_adjusted_mean_diffs(build_model_sample(rows, selector), iterations, seed, pool)
      .front();
}

}  // namespace tolvane
