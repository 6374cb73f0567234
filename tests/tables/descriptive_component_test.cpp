/*
 * Tests build_component_by_scd, which splits each cohort-year-group cell into four cost components
 * and relates them to the matching annual row passed beside the panel. Results are flattened to
 * tuples of cohort, year, group, component, total, share of the group and mean.
 */
#include "tolvane/src/tables/descriptive_component.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/panel/panel_fixture.hpp"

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
  const std::vector<PanelRow> panel = f.rows({
      {.unit = "a",
       .matched = false,
       .total = 20.0,
       .fraction = 0.5,
       .lpr = 4.0,
       .lmdb = 8.0,
       .hospital_drugs = 8.0},
      {.unit = "b", .matched = false, .total = 10.0, .lpr = 10.0},
      // All component costs zero: four zero rows, no share.
      {.unit = "c", .is_case = false, .matched = false, .year = 2011},
  });
  // Row a's parts 4, 8 and 8 are scaled by its year fraction 0.5 to 2, 4 and 4. Adding b's lpr 10
  // gives lpr 12, and the annual total 10 + 10 = 20 makes its share 0.6 and its mean over two
  // person-years 6.
  const auto annual = build_annual_by_scd(panel);
  // Components keep the fixed order lpr, lmdb, primary_care, hospital_drugs, not byte order, and a
  // component with no cost still gets a row.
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
  EXPECT_EQ(measures(build_component_by_scd(panel, annual)), want);
}

TEST(ComponentBySCD, NonPositiveOrMissingAnnualRowsGiveZeros) {
  PanelFixture f;
  const std::vector<PanelRow> panel = f.rows({
      {.unit = "a", .is_case = false, .matched = false, .total = -2.0, .lpr = -2.0},
      {.unit = "b", .is_case = false, .matched = false, .year = 2011, .total = 3.0, .lpr = 3.0},
  });
  auto annual = build_annual_by_scd(panel);
  ASSERT_EQ(annual.size(), 2u);
  annual.pop_back();  // no annual row for 2011
  const auto rows = build_component_by_scd(panel, annual);
  ASSERT_EQ(rows.size(), 8u);
  // Negative annual total: no share, but the mean per person-year stands.
  EXPECT_EQ(rows[0].share_of_group, 0.0);
  EXPECT_EQ(rows[0].mean_cost, -2.0);
  // rows[4] is lpr for 2011: its total comes from the panel even though the annual row was
  // dropped, while share and mean fall to zero.
  EXPECT_EQ(rows[4].total_cost, 3.0);
  EXPECT_EQ(rows[4].share_of_group, 0.0);
  EXPECT_EQ(rows[4].mean_cost, 0.0);
}

TEST(ComponentBySCD, EmptyPanelGivesNoRows) {
  EXPECT_TRUE(build_component_by_scd({}, {}).empty());
}

}  // namespace
}  // namespace tolvane
