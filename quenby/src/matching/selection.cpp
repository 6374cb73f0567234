/*
 * Draws a case's controls by consuming entries from the caller's candidate list.
 */
#include "quenby/src/matching/selection.hpp"

namespace quenby {

std::vector<size_t> draw_controls(std::vector<size_t>& candidates, uint64_t count,
                                  brindel::SeededRng& rng) {
  std::vector<size_t> drawn;
  drawn.reserve(count < candidates.size() ? count : candidates.size());
  // Ends early once candidates run out, so asking 5 of 3 returns all 3 in draw order, and a count
  // of 0 returns none.
  for (uint64_t i = 0; i < count && !candidates.empty(); ++i) {
    const auto k = static_cast<size_t>(rng.uniform_index(candidates.size()));
    drawn.push_back(candidates[k]);
    candidates[k] = candidates.back();
    candidates.pop_back();
  }
  return drawn;
}

}  // namespace quenby
