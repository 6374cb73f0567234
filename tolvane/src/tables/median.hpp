#pragma once
#include <span>
#include <vector>

namespace tolvane {

// The median of the values, 0.0 for none; leaves the values sorted by
// sort_ascending_stable. The middle pair is averaged without overflowing near the largest
// finite floats.
double median(std::span<double> values);
// The same with scratch memory the sort may grow and reuse from call to call.
double median(std::span<double> values, std::vector<double>& scratch);

// Ascending, in the order std::stable_sort with < gives, the signs of equal zeros and the
// places of NaNs included. From 5,000 values on (NaN aside) by a stable radix sort: as fast
// there, four to five times faster from 10,000 values on (bench/median_bench.cpp).
void sort_ascending_stable(std::span<double> values, std::vector<double>& scratch);

}  // namespace tolvane
