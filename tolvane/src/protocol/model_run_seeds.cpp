/*
 * Derives bootstrap seeds by adding fixed offsets to the configured seed, plus the discount rate
 * in thousandths for cumulative runs, and halves the iteration count for components.
 */
#include "tolvane/src/protocol/model_run_seeds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

uint64_t rate_seed_offset(double rate) {
  // For example, rate 0.5 scales to 500.
  const double scaled = rate * 1000.0;
  // 2^64 is exactly representable; the largest double below it still converts.
  constexpr double two_to_64 = 18446744073709551616.0;
  if (std::isnan(scaled) || scaled <= 0.0) return 0;
  if (scaled >= two_to_64) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(scaled);
}

uint64_t cumulative_bootstrap_seed(uint64_t bootstrap_seed, double rate) {
  return bootstrap_seed + 11u + rate_seed_offset(rate);
}

uint64_t component_bootstrap_seed(uint64_t bootstrap_seed) {
  return bootstrap_seed + 31u;
}

uint64_t component_bootstrap_iterations(uint64_t iterations) {
  // For example, 1000 iterations give 500, while 60 give 50 because 50 is the floor.
  return std::max<uint64_t>(iterations / 2, 50);
}

}  // namespace tolvane
