#include "tolvane/src/protocol/model_run_seeds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvane {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(ModelRunSeeds, RateOffsetTruncatesAndSaturates) {
  struct Case {
    double rate;
    uint64_t offset;
  };
  const Case cases[] = {
      {0.0, 0},     {0.03, 30},       {0.05, 50},     {0.0125, 12},
      {0.0001, 0},  {-0.02, 0},       {-0.0, 0},      {NAN, 0},
      {1e17, kMax}, {INFINITY, kMax}, {-INFINITY, 0}, {1e13, 10000000000000000ull},
  };
  for (const Case& c : cases) EXPECT_EQ(rate_seed_offset(c.rate), c.offset) << c.rate;
}

TEST(ModelRunSeeds, DefaultSeedGivesDocumentedStreams) {
  EXPECT_EQ(cumulative_bootstrap_seed(42, 0.0), 53u);
  EXPECT_EQ(cumulative_bootstrap_seed(42, 0.03), 83u);
  EXPECT_EQ(cumulative_bootstrap_seed(42, 0.05), 103u);
  EXPECT_EQ(component_bootstrap_seed(42), 73u);
  // Rates that truncate to the same offset share a stream.
  EXPECT_EQ(cumulative_bootstrap_seed(42, 0.0001), cumulative_bootstrap_seed(42, -0.02));
}

TEST(ModelRunSeeds, SeedArithmeticWraps) {
  EXPECT_EQ(cumulative_bootstrap_seed(kMax, 0.0), 10u);
  EXPECT_EQ(component_bootstrap_seed(kMax), 30u);
  EXPECT_EQ(cumulative_bootstrap_seed(kMax, INFINITY), 9u);
}

TEST(ModelRunSeeds, ComponentIterationsHalveWithFloorOfFifty) {
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 50},   {19, 50},   {99, 50},        {101, 50},
                                                 {120, 60}, {200, 100}, {kMax, kMax / 2}};
  for (auto [iterations, expected] : cases) {
    EXPECT_EQ(component_bootstrap_iterations(iterations), expected) << iterations;
  }
}

}  // namespace
}  // namespace tolvane
