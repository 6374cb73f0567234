#include "tolvane/src/tables/descriptive_component.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/tables/panel_fixture.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;

using ComponentMeasures =
    std::tuple<std::string, int32_t, std::string, std::string, double, double, double>;

std::vector<ComponentMeasures> measures(const std::vector<DescriptiveComponentRow>& rows) {
  std::vector<ComponentMeasures> got;
  for (const auto& r : rows) {
    got.emplace_back(r.cohort_type, r.year, r.group, r.component, r.total_cost, r.share_of_group,
                     r.mean_cost);
  }
  return got;
}

TEST(ComponentBySCD, FourComponentsPerCellRelatedToTheAnnualRow) {
  PanelFixture f;
  f.add({.unit = "a",
         .is_case = true,
         .year_fraction = 0.5,
         .total_cost = 20.0,
         .components = {4.0, 8.0, 0.0, 8.0}});
  f.add({.unit = "b", .is_case = true, .total_cost = 10.0, .components = {10.0, 0.0, 0.0, 0.0}});
  // All component costs zero: four zero rows, no share.
  f.add({.unit = "c", .year = 2011});
  const auto annual = build_annual_by_scd(f.rows);
  const std::vector<ComponentMeasures> want = {
      {"full", 2010, "scd", "lpr", 12.0, 0.6, 6.0},
      {"full", 2010, "scd", "lmdb", 4.0, 0.2, 2.0},
      {"full", 2010, "scd", "primary_care", 0.0, 0.0, 0.0},
      {"full", 2010, "scd", "hospital_drugs", 4.0, 0.2, 2.0},
      {"full", 2011, "non_scd", "lpr", 0.0, 0.0, 0.0},
      {"full", 2011, "non_scd", "lmdb", 0.0, 0.0, 0.0},
      {"full", 2011, "non_scd", "primary_care", 0.0, 0.0, 0.0},
      {"full", 2011, "non_scd", "hospital_drugs", 0.0, 0.0, 0.0},
  };
  EXPECT_EQ(measures(build_component_by_scd(f.rows, annual)), want);
}

TEST(ComponentBySCD, NonPositiveOrMissingAnnualRowsGiveZeros) {
  PanelFixture f;
  f.add({.unit = "a", .total_cost = -2.0, .components = {-2.0, 0.0, 0.0, 0.0}});
  f.add({.unit = "b", .year = 2011, .total_cost = 3.0, .components = {3.0, 0.0, 0.0, 0.0}});
  auto annual = build_annual_by_scd(f.rows);
  ASSERT_EQ(annual.size(), 2u);
  annual.pop_back();  // no annual row for 2011
  const auto rows = build_component_by_scd(f.rows, annual);
  ASSERT_EQ(rows.size(), 8u);
  // Negative annual total: no share, but the mean per person-year stands.
  EXPECT_EQ(rows[0].share_of_group, 0.0);
  EXPECT_EQ(rows[0].mean_cost, -2.0);
  EXPECT_EQ(rows[4].total_cost, 3.0);
  EXPECT_EQ(rows[4].share_of_group, 0.0);
  EXPECT_EQ(rows[4].mean_cost, 0.0);
}

TEST(ComponentBySCD, EmptyPanelGivesNoRows) {
  EXPECT_TRUE(build_component_by_scd({}, {}).empty());
}

}  // namespace
}  // namespace tolvane
