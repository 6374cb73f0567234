#include "tolvane/src/tables/median.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

double mean_of_pair(double a, double b) {
  constexpr double kHalfMax = std::numeric_limits<double>::max() / 2;
  if (std::abs(a) <= kHalfMax && std::abs(b) <= kHalfMax) return (a + b) * 0.5;
  return a * 0.5 + b * 0.5;
}

constexpr uint64_t kSignBit = uint64_t{1} << 63;

// Unsigned key in the order of <. Both zeros share one key, so they stay in input order as
// they do under a stable sort with <.
uint64_t sort_key(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x == 0.0 ? 0.0 : x);
  return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

// Stable LSD radix sort: for values without NaN the same order as std::stable_sort with <,
// without its comparisons. Digits that are equal in every value are skipped.
void radix_sort(std::span<double> values, std::vector<double>& scratch) {
  constexpr int kDigitBits = 11;
  constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  const auto digit = [](uint64_t key, int d) {
    return static_cast<size_t>((key >> (d * kDigitBits)) & (kBuckets - 1));
  };
  std::vector<size_t> counts(kDigits * kBuckets, 0);
  for (const double x : values) {
    const uint64_t key = sort_key(x);
    for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + digit(key, d)];
  }
  const size_t n = values.size();
  if (scratch.size() < n) scratch.resize(n);
  double* from = values.data();
  double* to = scratch.data();
  for (int d = 0; d < kDigits; ++d) {
    size_t* offsets = &counts[d * kBuckets];
    if (offsets[digit(sort_key(from[0]), d)] == n) continue;
    size_t start = 0;
    for (size_t b = 0; b < kBuckets; ++b) start += std::exchange(offsets[b], start);
    for (size_t i = 0; i < n; ++i) to[offsets[digit(sort_key(from[i]), d)]++] = from[i];
    std::swap(from, to);
  }
  if (from != values.data()) std::copy(from, from + n, values.data());
}

}  // namespace

void sort_ascending_stable(std::span<double> values, std::vector<double>& scratch) {
  // Equal values (0.0 and -0.0) keep their order, so a median's sign is fixed. NaN has no
  // place in the < order; the comparison sort decides where it goes.
  constexpr size_t kRadixFrom = 5000;
  if (values.size() < kRadixFrom ||
      std::ranges::any_of(values, [](double x) { return std::isnan(x); })) {
    std::stable_sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
  } else {
    radix_sort(values, scratch);
  }
}

double median(std::span<double> values) {
  std::vector<double> scratch;
  return median(values, scratch);
}

double median(std::span<double> values, std::vector<double>& scratch) {
  const size_t n = values.size();
  if (n == 0) return 0.0;
  if (n == 1) return values[0];
  sort_ascending_stable(values, scratch);
  if (n % 2 == 1) return values[n / 2];
  return mean_of_pair(values[n / 2 - 1], values[n / 2]);
}

}  // namespace tolvane
