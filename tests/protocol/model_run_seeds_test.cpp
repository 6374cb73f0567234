/*
 * Checks the seed and iteration arithmetic for model bootstrap runs against hand-worked values,
 * including wrap-around at the top of uint64_t.
 */
#include "tolvane/src/protocol/model_run_seeds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvane {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// clang-format off
TEST(ModelRunSeeds, RateOffsetTruncatesAndSaturates) {
  struct Case {
    double rate;
    uint64_t offset;
  };
  // The cases fit truncating rate × 1000 toward zero: 0.0125 gives 12, and negatives, -0 and NaN
  // give 0. 1e17 × 1000 exceeds the uint64_t maximum, so it saturates.
  const Case cases[] = {
      {0.0, 0},     {0.03, 30},       {0.05, 50},     {0.0125, 12},
      {0.0001, 0},  {-0.02, 0},       {-0.0, 0},      {NAN, 0},
      {1e17, kMax}, {INFINITY, kMax}, {-INFINITY, 0}, {1e13, 10000000000000000ull},
  };
  for (const Case& c : cases) EXPECT_EQ(rate_seed_offset(c.rate), c.offset) << c.rate;
}

// Worked by hand: seed + 11 + offset, modulo 2^64.
TEST(ModelRunSeeds, CumulativeSeeds) {
  struct Case {
    uint64_t seed;
    double rate;
    uint64_t expected;
  };
  // Wrap-around cases: kMax + 11 is 10, kMax - 40 + 11 + 50 is 20, and kMax + 11 plus the
  // saturated offset kMax is 9.
  const Case cases[] = {
      {42, 0.0, 53},             {42, 0.03, 83},          {42, 0.05, 103},
      {42, 0.0125, 65},          {42, 0.0001, 53},        {42, -0.02, 53},
      {0, 1e13, 10000000000000011ull},
      {kMax, 0.0, 10},           {kMax - 40, 0.05, 20},   {kMax, INFINITY, 9},
      {kMax - 10, 0.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cumulative_bootstrap_seed(c.seed, c.rate), c.expected) << c.seed << " " << c.rate;
  }
}

TEST(ModelRunSeeds, ComponentSeedsAndIterations) {
  // Each pair fits seed + 31 modulo 2^64: kMax gives 30 and kMax - 30 gives 0.
  EXPECT_EQ(component_bootstrap_seed(42), 73u);
  EXPECT_EQ(component_bootstrap_seed(0), 31u);
  EXPECT_EQ(component_bootstrap_seed(kMax), 30u);
  EXPECT_EQ(component_bootstrap_seed(kMax - 30), 0u);
  // Each pair fits half the configured count, with a floor of 50: 99 / 2 is 49, so it becomes 50;
  // 101 / 2 is 50; 120 gives 60.
  const std::pair<uint64_t, uint64_t> iterations[] = {{0, 50},   {19, 50},   {99, 50},        {101, 50},
                                                      {120, 60}, {200, 100}, {kMax, kMax / 2}};
  for (auto [configured, expected] : iterations) {
    EXPECT_EQ(component_bootstrap_iterations(configured), expected) << configured;
  }
}
// clang-format on

}  // namespace
}  // namespace tolvane
