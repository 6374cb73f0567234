#pragma once
// Position of a percentile in a sorted list of count values.
#include <cstddef>

namespace tolvane {

// (count - 1) x fraction in 64-bit floating point, rounded to the nearest whole number
// with halves away from zero, clamped to [0, count - 1]. count must be at least 1.
size_t percentile_position(size_t count, double fraction);

}  // namespace tolvane
