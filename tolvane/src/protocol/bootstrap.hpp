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

// A resample as the fits see it: the pattern sums of its rows, one per outcome of the sample,
// and, in draw order, the positions of the drawn rows in the sample once drawn, their
// patterns once summed. Reused from resample to resample.
struct Resample {
  explicit Resample(const ModelSample& sample)
      : sums(sample.outcomes(), ostrel::PatternSums(sample.patterns())) {}

  std::vector<ostrel::PatternSums> sums;
  std::vector<size_t> rows;
};

// n draws in sequence from the generator, draw j picking k_j uniform in [0, n): row j of the
// resample is row k_j of the sample.
void draw_resample(size_t n, brindel::SeededRng& rng, Resample& resample);
// The sums of the drawn rows, each drawn position replaced by its row's pattern.
void sum_resample(const ModelSample& sample, Resample& resample);
// Both, for a sample of n rows.
void resample_with_replacement(const ModelSample& sample, brindel::SeededRng& rng,
                               Resample& resample);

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
