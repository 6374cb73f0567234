#include "tolvane/src/protocol/unit_groups.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/panel/panel_fixture.hpp"

namespace tolvane {
namespace {

// Groups follow the unit id texts: a pair's case and control are two units, members given
// twice with one unit id text are one unit, a unit's rows may lie apart, and there are more
// units than a short scanned list holds.
TEST(UnitGroups, FollowTheUnitIdTextsInOrderOfFirstRow) {
  std::vector<testing::RowParams> params;
  for (int i = 0; i < 60; ++i) {
    params.push_back({.unit = "P" + std::to_string(i * 5 % 13) + "-001",
                      .is_case = i % 2 == 0,
                      .matched = i % 7 != 0,
                      .year = 2010 + i % 4,
                      .own_member = i % 11 == 0});
  }
  testing::PanelFixture fixture;
  const std::vector<PanelRow> rows = fixture.rows(params);
  std::vector<const PanelRow*> pointers;
  for (const PanelRow& row : rows) pointers.push_back(&row);

  std::map<std::string, size_t> numbers;
  std::vector<std::vector<const PanelRow*>> expected;
  for (const PanelRow* row : pointers) {
    const auto [it, added] = numbers.try_emplace(row->unit_id(), expected.size());
    if (added) expected.emplace_back();
    expected[it->second].push_back(row);
  }

  const std::vector<UnitGroup> groups = group_units(pointers);
  ASSERT_EQ(groups.size(), expected.size());
  ASSERT_GT(groups.size(), 8u);
  for (size_t g = 0; g < groups.size(); ++g) EXPECT_EQ(groups[g].rows, expected[g]) << g;
}

}  // namespace
}  // namespace tolvane
