#pragma once
// The random draw of a case's controls from its kept candidates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "brindel/src/seeded_rng.hpp"

namespace quenby {

// Draws `count` candidates one at a time without repeats: each draw takes a uniform index
// into the remaining candidates and moves the last one into its place. Returns them in
// draw order; `candidates` keeps what was not drawn.
std::vector<size_t> draw_controls(std::vector<size_t>& candidates, uint64_t count,
                                  brindel::SeededRng& rng);

}  // namespace quenby
