/*
 * Checks build_ageband_by_scd on panels made by PanelFixture. Each output row is flattened to a
 * tuple of cohort, year, group, band label, person-years and costs, and compared with the whole
 * expected list, so the test also fixes the order rows come out in.
 */
#include "tolvane/src/tables/descriptive_ageband.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/panel/panel_fixture.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;

TEST(AgeBandBySCD, BandsInByteOrderWithRowCountsAndCellCosts) {
  PanelFixture f;
  std::vector<PanelRow> panel = {f.row(
      {.unit = "m", .is_case = false, .year = 2009, .total = 1.0, .age_band = AgeBand::Age0To5})};
  // The bands go in scrambled, yet come out ordered by the bytes of their labels: "12-17" and
  // "18+" precede "6-11", and "missing" comes last.
  for (AgeBand band : {AgeBand::Missing, AgeBand::Age6To11, AgeBand::Age18Plus, AgeBand::Age12To17,
                       AgeBand::Age0To5}) {
    panel.push_back(f.row({.unit = "u", .matched = false, .total = 2.0, .age_band = band}));
  }
  panel.push_back(f.row({.unit = "a",
                         .is_case = false,
                         .matched = false,
                         .total = 100.0,
                         .age_band = AgeBand::Age6To11}));
  // A second row of unit a in the same cell: 100 plus 100 × 0.25 gives 125 over two person-years,
  // so the mean is 62.5; person-years count rows, not fractions.
  panel.push_back(f.row({.unit = "a",
                         .is_case = false,
                         .matched = false,
                         .total = 100.0,
                         .fraction = 0.25,
                         .age_band = AgeBand::Age6To11}));
  const auto rows = build_ageband_by_scd(panel);
  std::vector<std::tuple<std::string, int32_t, std::string, std::string, uint64_t, double, double>>
      got;
  for (const auto& r : rows) {
    got.emplace_back(r.cohort_type, r.year, r.group, r.age_band, r.person_years, r.total_cost,
                     r.mean_cost);
  }
  const decltype(got) want = {
      {"full", 2010, "non_scd", "6-11", 2, 125.0, 62.5},
      {"full", 2010, "scd", "0-5", 1, 2.0, 2.0},
      {"full", 2010, "scd", "12-17", 1, 2.0, 2.0},
      {"full", 2010, "scd", "18+", 1, 2.0, 2.0},
      {"full", 2010, "scd", "6-11", 1, 2.0, 2.0},
      {"full", 2010, "scd", "missing", 1, 2.0, 2.0},
      {"matched", 2009, "non_scd", "0-5", 1, 1.0, 1.0},
  };
  EXPECT_EQ(got, want);
}

TEST(AgeBandBySCD, EmptyPanelGivesNoRows) {
  EXPECT_TRUE(build_ageband_by_scd({}).empty());
}

}  // namespace
}  // namespace tolvane
