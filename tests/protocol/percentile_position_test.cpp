/*
 * Checks percentile_position against a table in which each expected position is (count − 1) ×
 * fraction rounded to nearest with halves going up; for example, 20 × 0.975 = 19.5 gives 20, and
 * 199 × 0.025 = 4.975 gives 5.
 */
#include "tolvane/src/protocol/percentile_position.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(PercentilePosition, RoundsHalvesAwayFromZero) {
  struct Case {
    size_t count;
    double fraction;
    size_t position;
  };
  const Case cases[] = {
      {200, 0.025, 5}, {200, 0.975, 194},                   // 4.975 and 194.025
      {21, 0.025, 1},  {21, 0.975, 20},                     // 0.5 and 19.5 both go up
      {1, 0.025, 0},   {1, 0.975, 0},     {100, 0.99, 98},  // 98.01
      {51, 0.99, 50},                                       // 49.5
      {2, 0.99, 1},    {3, 0.0, 0},       {3, 1.0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentile_position(c.count, c.fraction), c.position)
        << c.count << " x " << c.fraction;
  }
}

}  // namespace
}  // namespace tolvane
