#include "tolvane/src/tables/median.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

}  // namespace
}  // namespace tolvane
