#pragma once
// Seeds and iteration counts of the bootstrap runs of the protocol models. All seed
// arithmetic wraps modulo 2^64 so any configured seed gives a defined stream.
#include <cstdint>

namespace tolvane {

// rate x 1000 truncated towards zero into an unsigned 64-bit integer: 0 for negative
// values and NaN, the largest value for 2^64 and above.
uint64_t rate_seed_offset(double rate);

// bootstrap_seed + 11 + rate_seed_offset(rate), wrapping.
uint64_t cumulative_bootstrap_seed(uint64_t bootstrap_seed, double rate);

// bootstrap_seed + 31, wrapping; shared by every component.
uint64_t component_bootstrap_seed(uint64_t bootstrap_seed);

// max(iterations / 2, 50).
uint64_t component_bootstrap_iterations(uint64_t iterations);

}  // namespace tolvane
