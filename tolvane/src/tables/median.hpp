#pragma once
#include <vector>

namespace tolvane {

// The median of the values, 0.0 for none; leaves the values sorted ascending (stable).
// The middle pair is averaged without overflowing near the largest finite floats.
double median(std::vector<double>& values);

}  // namespace tolvane
