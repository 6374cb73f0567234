#include "tolvane/src/tables/median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tolvane {
namespace {

TEST(Median, MiddleValueOrMeanOfTheMiddlePair) {
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    std::vector<double> values;
    double want;
  };
  for (const Case& c :
       {Case{{}, 0.0}, Case{{3.5}, 3.5}, Case{{20.0, 1.0, 10.0, 2.0}, 6.0},
        Case{{9.0, -1.0, 4.0}, 4.0}, Case{{kMax, kMax}, kMax}, Case{{-kMax, -kMax}, -kMax},
        Case{{kMax, -kMax}, 0.0}, Case{{kMax, 1.0}, kMax * 0.5 + 0.5}}) {
    std::vector<double> values = c.values;
    EXPECT_EQ(median(values), c.want);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
}

TEST(Median, EqualZerosKeepTheirOrder) {
  // Sorted: -3, 0.0, -0.0, 0.0, 5.
  std::vector<double> values = {0.0, 5.0, -0.0, -3.0, 0.0};
  EXPECT_TRUE(std::signbit(median(values)));
  EXPECT_FALSE(std::signbit(values[1]));
  EXPECT_FALSE(std::signbit(values[3]));
  // Sorted: -3, -0.0, 0.0, -0.0, 5.
  values = {-0.0, 5.0, 0.0, -3.0, -0.0};
  EXPECT_FALSE(std::signbit(median(values)));
  EXPECT_TRUE(std::signbit(values[1]));
  // The middle pair -0.0, -0.0 keeps its sign.
  values = {-0.0, -0.0, 0.0, -1.0};
  EXPECT_TRUE(std::signbit(median(values)));
}

// The reference: the plain comparison sort whose order the tuned sort must keep.
std::vector<double> stable_sorted(std::vector<double> values) {
  std::stable_sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
  return values;
}

// Long lists take the radix path; it must leave every value, the sign of each zero included,
// where the stable comparison sort puts it, also with scratch memory left by a longer list.
TEST(Median, LongListsMatchAStableComparisonSortBitForBit) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<double> pool = {0.0,  -0.0,  1.5,   -1.5,   3.0,     1e-310, -1e-310,
                                    kInf, -kInf, 1e300, -1e300, 12345.0, 0.1,    2.0};
  std::mt19937_64 rng(7);
  std::vector<double> scratch;
  for (const size_t n : {1000u, 4999u, 20000u, 5000u, 5001u}) {
    for (const bool spread : {false, true}) {
      std::vector<double> values(n);
      for (double& v : values) {
        const uint64_t r = rng();
        v = spread && r % 3 == 0 ? static_cast<double>(static_cast<int64_t>(r >> 20)) * 0.25
                                 : pool[r % pool.size()];
      }
      const std::vector<double> expected = stable_sorted(values);
      const double want =
          n % 2 == 1 ? expected[n / 2] : (expected[n / 2 - 1] + expected[n / 2]) * 0.5;
      const double got = median(values, scratch);
      EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << n;
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(values[i]), std::bit_cast<uint64_t>(expected[i]))
            << n << " at " << i;
      }
    }
  }
  // All zeros: the middle pair's signs follow the input order.
  std::vector<double> zeros(6000, 0.0);
  zeros[2999] = -0.0;
  zeros[3000] = -0.0;
  EXPECT_TRUE(std::signbit(median(zeros)));
  // A NaN anywhere: the places the comparison sort gives.
  std::vector<double> with_nan(6000);
  for (size_t i = 0; i < with_nan.size(); ++i) with_nan[i] = static_cast<double>((i * 7919) % 6007);
  with_nan[1234] = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> expected = stable_sorted(with_nan);
  median(with_nan, scratch);
  for (size_t i = 0; i < with_nan.size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint64_t>(with_nan[i]), std::bit_cast<uint64_t>(expected[i])) << i;
  }
}

}  // namespace
}  // namespace tolvane
