#include "tolvane/src/tables/median.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {
namespace {

double mean_of_pair(double a, double b) {
  constexpr double kHalfMax = std::numeric_limits<double>::max() / 2;
  if (std::abs(a) <= kHalfMax && std::abs(b) <= kHalfMax) return (a + b) * 0.5;
  return a * 0.5 + b * 0.5;
}

}  // namespace

double median(std::vector<double>& values) {
  const size_t n = values.size();
  if (n == 0) return 0.0;
  if (n == 1) return values[0];
  // Stable, so equal values (0.0 and -0.0) keep their order and the result's sign is fixed.
  std::stable_sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
  if (n % 2 == 1) return values[n / 2];
  return mean_of_pair(values[n / 2 - 1], values[n / 2]);
}

}  // namespace tolvane
