#include "tolvane/src/inputs/person_year_costs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

TEST(PersonYearCostMap, KeysCompareIdsByteForByteAndEntriesStartZeroed) {
  PersonYearCostMap map;
  map.touch("a", 2010).lpr_episodes += 1.0;
  map.touch("a", 2010).lpr_episodes += 1.0;
  map.touch("a ", 2010).lpr_episodes += 5.0;
  map.touch("A", 2010);
  map.touch("", -1).lmdb_observed_rows += 1;
  map.touch("a", 2011);
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map.find("a", 2010)->lpr_episodes, 2.0);
  EXPECT_EQ(map.find("a ", 2010)->lpr_episodes, 5.0);
  EXPECT_EQ(map.find("A", 2010)->lpr_episodes, 0.0);
  EXPECT_EQ(map.find("", -1)->lmdb_observed_rows, 1u);
  EXPECT_EQ(map.find("a", 2012), nullptr);
  EXPECT_EQ(map.find("b", 2010), nullptr);
  EXPECT_FALSE(map.find("a", 2011)->lpr_is_placeholder);
}

// Enough persons and years to grow every table, including a person with many years.
TEST(PersonYearCostMap, SurvivesGrowthRetainAndCopy) {
  PersonYearCostMap map;
  for (int round = 0; round < 2; ++round) {
    for (int p = 0; p < 3000; ++p) {
      const int years = p == 7 ? 500 : 3;
      for (int y = 0; y < years; ++y)
        map.touch("id" + std::to_string(p), 1990 + y).lpr_episodes += 1;
    }
  }
  ASSERT_EQ(map.size(), 2999u * 3 + 500);
  EXPECT_EQ(map.find("id7", 1990 + 499)->lpr_episodes, 2.0);
  map.retain_years([](int32_t y) { return y != 1990; });
  EXPECT_EQ(map.size(), 2999u * 2 + 499);
  EXPECT_EQ(map.find("id5", 1990), nullptr);
  EXPECT_EQ(map.find("id7", 1990), nullptr);
  EXPECT_EQ(map.find("id7", 1990 + 250)->lpr_episodes, 2.0);
  EXPECT_EQ(map.find("id2999", 1991)->lpr_episodes, 2.0);
  // The compacted map still takes new entries for kept and new keys.
  map.touch("id7", 1990).lpr_episodes = 9.0;
  map.touch("new", 1990).lpr_episodes = 4.0;
  PersonYearCostMap copy = map;
  copy.touch("id7", 1990).lpr_episodes = 1.0;
  EXPECT_EQ(map.find("id7", 1990)->lpr_episodes, 9.0);
  EXPECT_EQ(copy.find("new", 1990)->lpr_episodes, 4.0);
  std::vector<int32_t> years = map.entry_years();
  EXPECT_EQ(years.size(), map.size());
  size_t visited = 0;
  map.for_each([&](std::string_view, int32_t, const PersonYearCost&) { ++visited; });
  EXPECT_EQ(visited, map.size());
}

}  // namespace
}  // namespace tolvane
