#pragma once
// Percentile bootstrap intervals (2.5 % and 97.5 %) of the adjusted mean differences.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brindel/src/seeded_rng.hpp"
#include "brindel/src/worker_pool.hpp"
#include "ostrel/src/models/covariate_patterns.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/protocol/adjusted_mean_diffs.hpp"
#include "tolvane/src/protocol/model_design.hpp"

namespace tolvane {

using Interval = std::pair<double, double>;

struct BootstrapIntervals {
  std::optional<Interval> two_part;
  std::optional<Interval> lognormal;
};

// Samples with fewer rows, or runs with fewer iterations, get no interval.
inline constexpr uint64_t kMinBootstrapRows = 20;
inline constexpr uint64_t kMinBootstrapIterations = 20;

// The draws of a resample of n rows: n in sequence from the generator, draw j giving k_j
// uniform in [0, n), handed to take(k_j) in draw order.
template <class Take>
void draw_with_replacement(size_t n, brindel::SeededRng& rng, Take&& take) {
  for (size_t j = 0; j < n; ++j) take(static_cast<size_t>(rng.uniform_index(n)));
}

// Row j of the result is a copy of row k_j of `rows`.
std::vector<PanelRow> resample_with_replacement(std::span<const PanelRow> rows,
                                                brindel::SeededRng& rng);

// A resample as the fits see it, reused from resample to resample: the pattern sums of its
// rows, one per outcome of the sample, and in draw order either the drawn rows' positions in
// the sample (once drawn) or their pattern numbers (once summed). The two lists share one
// buffer, handed from one to the other, so a resample holds n numbers, not 2n.
struct Resample {
  explicit Resample(const ModelSample& sample)
      : sums(sample.outcomes(), ostrel::PatternSums(sample.patterns())) {}

  std::vector<ostrel::PatternSums> sums;
  std::vector<size_t> positions;
  std::vector<size_t> patterns;
};

// The positions of a resample of the sample's n rows.
void draw_resample(size_t n, brindel::SeededRng& rng, Resample& resample);
// The sums and the patterns of the drawn rows; the positions are used up.
void sum_resample(const ModelSample& sample, Resample& resample);

// Low and high ends at the rounded 2.5 % and 97.5 % positions of the stably sorted finite
// estimates, given in production order; absent when there is none.
std::optional<Interval> percentile_interval(std::vector<double> estimates);

// One per outcome of the sample, in its order, all from the same resamples. The draws run in
// sequence on the calling thread; summing and fitting the resamples runs on the pool. The
// intervals are the same for any worker count.
std::vector<BootstrapIntervals> bootstrap_adjusted_mean_diffs(const ModelSample& sample,
                                                              uint64_t iterations, uint64_t seed,
                                                              brindel::WorkerPool& pool);
BootstrapIntervals bootstrap_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                                 OutcomeSelector selector, uint64_t iterations,
                                                 uint64_t seed, brindel::WorkerPool& pool);

}  // namespace tolvane
