#include "tolvane/src/inputs/person_year_costs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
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
  // A person's entries looked up once give what find gives, for short and long year lists.
  for (const char* id : {"id5", "id7", "absent"}) {
    const PersonYearCostMap::PersonEntries entries = map.entries_of(id);
    for (int32_t y = 1989; y <= 1990 + 500; ++y) EXPECT_EQ(entries.find(y), map.find(id, y)) << id;
  }
  // The compacted map still takes new entries for kept and new keys.
  map.touch("id7", 1990).lpr_episodes = 9.0;
  map.touch("new", 1990).lpr_episodes = 4.0;
  PersonYearCostMap copy = map;
  copy.touch("id7", 1990).lpr_episodes = 1.0;
  EXPECT_EQ(map.find("id7", 1990)->lpr_episodes, 9.0);
  EXPECT_EQ(copy.find("new", 1990)->lpr_episodes, 4.0);
  size_t visited = 0;
  map.for_each([&](std::string_view, int32_t, const PersonYearCost&) { ++visited; });
  EXPECT_EQ(visited, map.size());
}

// Years far apart (2010, 2074, 1946), negative and zero years,
// and a person with more years than a short list holds.
TEST(PersonYearCostMap, DistinctYearsAndRetainKeepOrderAndLinks) {
  struct Key {
    std::string id;
    int32_t year;
  };
  const std::vector<int32_t> pool = {2010, 2074, 1946, 2011, -3, 0, 2010, 1};
  std::vector<Key> keys;
  for (int p = 0; p < 50; ++p) {
    const int years = p == 9 ? 60 : 4;
    for (int y = 0; y < years; ++y) {
      const int32_t year = p == 9 ? 1900 + y : pool[(p + y * 3) % pool.size()];
      const std::string id = "id" + std::to_string(p);
      if (y > 0 && year == keys.back().year && id == keys.back().id) continue;
      bool seen = false;
      for (const Key& k : keys) seen = seen || (k.id == id && k.year == year);
      if (!seen) keys.push_back({id, year});
    }
  }
  PersonYearCostMap map;
  for (size_t i = 0; i < keys.size(); ++i) {
    map.touch(keys[i].id, keys[i].year).total_cost = static_cast<double>(i);
  }
  ASSERT_EQ(map.size(), keys.size());
  std::vector<int32_t> expected_years;  // in the order first touched
  for (const Key& k : keys) {
    if (std::ranges::find(expected_years, k.year) == expected_years.end()) {
      expected_years.push_back(k.year);
    }
  }
  EXPECT_EQ(map.years(), expected_years);

  // Keeping every year changes nothing and asks once per distinct year.
  size_t asked = 0;
  map.retain_years([&](int32_t) { return ++asked > 0; });
  EXPECT_EQ(asked, expected_years.size());
  EXPECT_EQ(map.size(), keys.size());

  auto dropped = [](int32_t y) { return y == 2074 || y == 0 || y == 1901 || y == 1950; };
  map.retain_years([&](int32_t y) { return !dropped(y); });
  std::vector<std::string> left;
  map.for_each([&](std::string_view id, int32_t year, const PersonYearCost& cost) {
    left.push_back(std::string(id) + "/" + std::to_string(year) + "/" +
                   std::to_string(cost.total_cost));
  });
  std::vector<std::string> expected_left;
  for (size_t i = 0; i < keys.size(); ++i) {
    const PersonYearCost* found = map.find(keys[i].id, keys[i].year);
    if (dropped(keys[i].year)) {
      EXPECT_EQ(found, nullptr) << keys[i].id << " " << keys[i].year;
      continue;
    }
    ASSERT_NE(found, nullptr) << keys[i].id << " " << keys[i].year;
    EXPECT_EQ(found->total_cost, static_cast<double>(i));
    expected_left.push_back(keys[i].id + "/" + std::to_string(keys[i].year) + "/" +
                            std::to_string(static_cast<double>(i)));
  }
  EXPECT_EQ(left, expected_left);  // survivors in their old relative order
  std::erase_if(expected_years, dropped);
  EXPECT_EQ(map.years(), expected_years);

  // A dropped year comes back with a new entry; kept entries are found, not duplicated.
  map.touch("id1", 2074).total_cost = -1.0;
  map.touch("id9", 1902).total_cost += 0.5;
  map.touch("id9", 1950).total_cost = -2.0;
  EXPECT_EQ(map.size(), expected_left.size() + 2);
  EXPECT_EQ(map.find("id1", 2074)->total_cost, -1.0);
  EXPECT_EQ(map.find("id9", 1950)->total_cost, -2.0);
  expected_years.push_back(2074);  // back after the kept years
  expected_years.push_back(1950);
  EXPECT_EQ(map.years(), expected_years);
}

// The plain map the tuned one must agree with: an ordered map from key to value, and the
// keys in the order they were first touched.
struct ReferenceMap {
  using Key = std::pair<std::string, int32_t>;
  std::map<Key, double> values;
  std::vector<Key> order;
  double& touch(const std::string& id, int32_t year) {
    const auto [it, added] = values.emplace(Key{id, year}, 0.0);
    if (added) order.push_back(it->first);
    return it->second;
  }
  void retain(const std::function<bool(int32_t)>& keep) {
    std::erase_if(order, [&](const Key& k) { return !keep(k.second); });
    std::erase_if(values, [&](const auto& kv) { return !keep(kv.first.second); });
  }
};

// Touches in runs of one person and in random order, a person with more years than a short
// list holds, and year windows in between, against the reference after every step.
TEST(PersonYearCostMap, AgreesWithAPlainOrderedMap) {
  std::mt19937 gen(5);
  PersonYearCostMap map;
  ReferenceMap reference;
  const auto check = [&] {
    ASSERT_EQ(map.size(), reference.values.size());
    std::vector<std::pair<ReferenceMap::Key, double>> visited;
    map.for_each([&](std::string_view id, int32_t year, const PersonYearCost& cost) {
      visited.push_back({{std::string(id), year}, cost.total_cost});
    });
    std::vector<std::pair<ReferenceMap::Key, double>> expected;
    for (const auto& key : reference.order) expected.push_back({key, reference.values[key]});
    ASSERT_EQ(visited, expected);
    for (int p = 0; p < 70; ++p) {
      for (int32_t year = 1995; year < 2030; year += 3) {
        const std::string id = "p" + std::to_string(p);
        const auto it = reference.values.find({id, year});
        const PersonYearCost* found = map.find(id, year);
        ASSERT_EQ(found != nullptr, it != reference.values.end()) << id << " " << year;
        if (found) {
          ASSERT_EQ(found->total_cost, it->second);
        }
      }
    }
    // Retaining drops whole years, so a year's first surviving key is the one that added it.
    std::vector<int32_t> years;
    for (const auto& key : reference.order) {
      if (std::ranges::find(years, key.second) == years.end()) years.push_back(key.second);
    }
    ASSERT_EQ(map.years(), years);
  };
  for (int round = 0; round < 8; ++round) {
    for (int step = 0; step < 3000; ++step) {
      const int person = step % 500 < 250 ? (step / 7) % 60 : static_cast<int>(gen() % 60);
      const int32_t year = person == 3 ? 1900 + static_cast<int32_t>(gen() % 120)
                                       : 1995 + static_cast<int32_t>(gen() % 35);
      const std::string id = "p" + std::to_string(person);
      const double add = static_cast<double>(gen() % 100);
      map.touch(id, year).total_cost += add;
      reference.touch(id, year) += add;
    }
    ASSERT_NO_FATAL_FAILURE(check());
    const int32_t cut = 1995 + round * 4;
    const auto keep = [&](int32_t year) { return year % 5 != round % 5 && year >= cut - 60; };
    map.retain_years(keep);
    reference.retain(keep);
    ASSERT_NO_FATAL_FAILURE(check());
  }
}

}  // namespace
}  // namespace tolvane
