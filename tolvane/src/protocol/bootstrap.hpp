#pragma once
// Percentile bootstrap intervals (2.5 % and 97.5 %) of the adjusted mean differences.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brindel/src/seeded_rng.hpp"
#include "ostrel/src/models/model_input.hpp"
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

// n uniform draws in [0, n), in sequence from the generator.
std::vector<size_t> resample_indices(size_t n, brindel::SeededRng& rng);
void resample_indices(size_t n, brindel::SeededRng& rng, std::vector<size_t>& drawn);
// The same draws stored in 32 bits; n must not exceed 2^32.
void resample_indices(size_t n, brindel::SeededRng& rng, std::vector<uint32_t>& drawn);

// What one worker needs to fit resamples of one sample; reused from resample to resample.
struct ResampleWorkspace {
  ostrel::ModelInput resample;
};

// Both estimates on the rows of sample at the drawn positions. check Skip: sample passed
// both fits' input checks, so the drawn rows pass them too.
AdjustedMeanDiffs fit_resample(const ostrel::ModelInput& sample, std::span<const size_t> drawn,
                               ResampleWorkspace& workspace,
                               ostrel::InputCheck check = ostrel::InputCheck::Run);
AdjustedMeanDiffs fit_resample(const ostrel::ModelInput& sample, std::span<const uint32_t> drawn,
                               ResampleWorkspace& workspace,
                               ostrel::InputCheck check = ostrel::InputCheck::Run);

// A resample of the rows: row j is a copy of the row at the j-th drawn position.
std::vector<PanelRow> resample_with_replacement(std::span<const PanelRow> rows,
                                                brindel::SeededRng& rng);

// Low and high ends at the rounded 2.5 % and 97.5 % positions of the stably sorted finite
// estimates, given in production order; absent when there is none.
std::optional<Interval> percentile_interval(std::vector<double> estimates);

// The bootstrap over the rows of a prepared sample (design with the case flag in
// kCaseColumn); the estimates equal those of resampled, copied panel rows.
BootstrapIntervals bootstrap_model_sample(const ostrel::ModelInput& sample, uint64_t iterations,
                                          uint64_t seed);

BootstrapIntervals bootstrap_adjusted_mean_diffs(std::span<const PanelRow> rows,
                                                 OutcomeSelector selector, uint64_t iterations,
                                                 uint64_t seed);

}  // namespace tolvane
