/*
 * These tests check apply_analysis_year_window. It returns the distinct years that fall within
 * optional inclusive min and max bounds, sorted ascending, and removes entries of other years from
 * the map. When no year remains, it fails with InvalidArgument and leaves the map unchanged. Each
 * case rebuilds the map from the same years, one entry per position, with ids p0, p1 and so on.
 */
#include "tolvane/src/inputs/analysis_years.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

namespace tolvane {
namespace {

std::string id_of(size_t i) {
  std::string id = "p";
  id += std::to_string(i);
  return id;
}

// The year 2010 appears twice, so it ends up under two different ids.
WeightedCostMap map_with_years(const std::vector<int32_t>& years) {
  WeightedCostMap map;
  for (size_t i = 0; i < years.size(); ++i) map.touch(id_of(i), years[i]);
  return map;
}

struct WindowCase {
  const char* name;
  // An absent bound leaves that side unlimited.
  std::optional<int32_t> min_year, max_year;
  std::vector<int32_t> expected;  // empty: the bounds leave nothing
};

TEST(AnalysisYearWindow, KeepsDistinctSortedYearsWithinBounds) {
  // The years include a repeat, a negative year and zero, so none of these values is treated as
  // missing.
  const std::vector<int32_t> years = {2012, 2010, 2015, 2010, -3, 0};
  const std::vector<WindowCase> cases = {
      {"no bounds", {}, {}, {-3, 0, 2010, 2012, 2015}},
      {"min between years", 2011, {}, {2012, 2015}},
      {"both bounds on one year", 2012, 2012, {2012}},
      {"bounds equal to present years are inclusive", 2010, 2015, {2010, 2012, 2015}},
      {"max only", {}, 0, {-3, 0}},
      {"min above every year", 2016, {}, {}},
      {"min above max", 2015, 2010, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WeightedCostMap map = map_with_years(years);
    RunConfig config;
    config.min_year = c.min_year;
    config.max_year = c.max_year;
    const auto result = apply_analysis_year_window(map, config);
    if (c.expected.empty()) {
      ASSERT_FALSE(result.has_value());
      const auto* error = std::get_if<InvalidArgument>(&result.error());
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->message, "No valid years remain after --min-year/--max-year filtering");
      EXPECT_EQ(map.size(), years.size());  // untouched on failure
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
    // The map's years are the kept ones, each once, in the order first taken; every entry of
    // a kept year survives, with its id.
    std::vector<int32_t> first_taken;
    for (size_t i = 0; i < years.size(); ++i) {
      const bool kept = std::ranges::find(c.expected, years[i]) != c.expected.end();
      EXPECT_EQ(map.find(id_of(i), years[i]) != nullptr, kept);
      if (kept && std::ranges::find(first_taken, years[i]) == first_taken.end()) {
        first_taken.push_back(years[i]);
      }
    }
    // Surviving years keep their first-insertion order, not sorted order. With no bounds, the map
    // gives 2012, 2010, 2015, -3, 0 while the result is sorted.
    EXPECT_EQ(entry_years(map), first_taken);
  }
}

}  // namespace
}  // namespace tolvane
