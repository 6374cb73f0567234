/*
 * Tests the annual descriptive tables (by year, by years since index, and by sex) built from
 * PanelFixture rows. Rows are reduced to tuples of their measures and compared in full, so the
 * expected lists also fix the row order: full before matched, earlier years first, non_scd before
 * scd. Distinct persons are checked against independent counts. A panel whose cost pass ran on a
 * worker pool must match one built on the caller.
 */
#include "tolvane/src/tables/descriptive_annual.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/panel/panel_fixture.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

// cohort, year, group, persons, person_years, total, mean, mean per person, median, share
using Measures = std::tuple<std::string, int32_t, std::string, uint64_t, uint64_t, double, double,
                            double, double, double>;

// Reads the same fields from any of the annual row types, so the year, follow-up and sex tables
// share one comparison.
template <class Row>
Measures measures(const Row& r) {
  return {r.cohort_type,  r.year,          r.group,     r.persons,
          r.person_years, r.total_cost,    r.mean_cost, r.mean_cost_per_person,
          r.median_cost,  r.share_of_total};
}

// None of these tables is expected to carry confidence bounds; each of the four bounds must be
// unset.
template <class Row>
void expect_no_intervals(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    EXPECT_FALSE(r.mean_cost_ci_low || r.mean_cost_ci_high || r.mean_cost_per_person_ci_low ||
                 r.mean_cost_per_person_ci_high);
  }
}

TEST(AnnualBySCD, CellsInKeyOrderWithTheirMeasures) {
  PanelFixture f;
  const std::vector<PanelRow> panel = f.rows({
      // Matched rows come first in the panel but after the full cohort in the table.
      {.unit = "p1", .year = 2009, .total = 4.0},
      {.unit = "p1", .year = 2009, .total = 6.0},
      // full 2010 non_scd: cell costs 1, 20, 2, 10.
      {.unit = "a", .is_case = false, .matched = false, .total = 1.0},
      {.unit = "b", .is_case = false, .matched = false, .total = 20.0},
      {.unit = "c", .is_case = false, .matched = false, .total = 4.0, .fraction = 0.5},
      {.unit = "d", .is_case = false, .matched = false, .total = 10.0},
      {.unit = "e", .matched = false, .total = 100.0, .fraction = 0.5},
      {.unit = "a",
       .is_case = false,
       .matched = false,
       .year = 2011,
       .total = 8.0,
       .fraction = 0.25},
      // A negative cohort-year total gives no shares.
      {.unit = "a", .is_case = false, .matched = false, .year = 2012, .total = 2.0},
      {.unit = "e", .matched = false, .year = 2012, .total = -5.0},
      // An all-zero cohort-year gives no shares either.
      {.unit = "p2", .is_case = false, .year = 2008},
      {.unit = "p2", .year = 2008},
  });
  const auto rows = build_annual_by_scd(panel);
  // Worked cell: in full 2010 non_scd the costs 1, 20, 4 × 0.5 = 2 and 10 sum to 33 over four
  // person-years, giving mean 8.25 and median (2 + 10) / 2 = 6. With the scd cell's 100 × 0.5 = 50
  // the cohort-year total is 83. Matched 2009 scd is one person with two rows, so the mean is 5
  // per person-year but 10 per person.
  const std::vector<Measures> want = {
      {"full", 2010, "non_scd", 4, 4, 33.0, 8.25, 8.25, 6.0, 33.0 / 83.0},
      {"full", 2010, "scd", 1, 1, 50.0, 50.0, 50.0, 50.0, 50.0 / 83.0},
      {"full", 2011, "non_scd", 1, 1, 2.0, 2.0, 2.0, 2.0, 1.0},
      {"full", 2012, "non_scd", 1, 1, 2.0, 2.0, 2.0, 2.0, 0.0},
      {"full", 2012, "scd", 1, 1, -5.0, -5.0, -5.0, -5.0, 0.0},
      {"matched", 2008, "non_scd", 1, 1, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"matched", 2008, "scd", 1, 1, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"matched", 2009, "scd", 1, 2, 10.0, 5.0, 10.0, 5.0, 1.0},
  };
  std::vector<Measures> got;
  for (const auto& r : rows) got.push_back(measures(r));
  EXPECT_EQ(got, want);
  expect_no_intervals(rows);
}

TEST(AnnualBySCD, DistinctUnitsAreCountedByTheirIdText) {
  PanelFixture f;
  std::vector<PanelRow> panel;
  // Each row its own member: members with one unit id text are one person.
  for (const char* unit : {"a", "b", "a", "c", "b", "a"}) {
    panel.push_back(f.row(
        {.unit = unit, .is_case = false, .matched = false, .total = 1.0, .own_member = true}));
  }
  // A matched case and control of one pair are two units.
  panel.push_back(f.row({.unit = "p", .own_member = true}));
  panel.push_back(f.row({.unit = "p", .is_case = false, .own_member = true}));
  panel.push_back(f.row({.unit = "q", .is_case = false, .own_member = true}));
  const auto rows = build_annual_by_scd(panel);
  // Three cells: full non_scd, then matched non_scd, then matched scd.
  ASSERT_EQ(rows.size(), 3u);
  // Six rows of ids a, b and c make three persons and six person-years; the total of 6 over 3
  // persons gives 2 per person.
  EXPECT_EQ(rows[0].persons, 3u);
  EXPECT_EQ(rows[0].person_years, 6u);
  EXPECT_EQ(rows[0].mean_cost_per_person, 2.0);
  // These are the matched control p and control q; the case p is counted in the scd cell instead.
  EXPECT_EQ(rows[1].persons, 2u);
  EXPECT_EQ(rows[2].persons, 1u);
}

TEST(AnnualBySCD, ManyUnitsRepeatedOutOfOrderCountOnce) {
  PanelFixture f;
  std::vector<PanelRow> panel;
  // The second round repeats all 3000 ids only after the others, so repeats are never adjacent;
  // each id must still count once, while person-years count every row.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) {
      panel.push_back(f.row(
          {.unit = "u" + std::to_string(i), .is_case = false, .matched = false, .total = 1.0}));
    }
  }
  const auto rows = build_annual_by_scd(panel);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].persons, 3000u);
  EXPECT_EQ(rows[0].person_years, 6000u);
}

// A panel of several blocks of the cost pass, built on the caller and on a pool: the same
// cell costs and unit numbers give the same tables, in either set of buffers.
TEST(AnnualBySCD, PanelBuiltSideBySideGivesTheSameTables) {
  PanelFixture f;
  std::vector<RowParams> params;
  // Ids take i / 4 % 7000, so each unit has four consecutive rows and ids 0 to 2999 come back much
  // later in the panel.
  for (int i = 0; i < 40000; ++i) {
    params.push_back({.unit = "u" + std::to_string(i / 4 % 7000),
                      .is_case = i % 3 == 0,
                      .matched = i % 5 == 0,
                      .sex = i % 2 == 0 ? "female" : "male",
                      .year = 2010 + i % 4,
                      .total = (i % 11) * 1.5,
                      .fraction = i % 6 == 0 ? 0.5 : 1.0});
  }
  const std::vector<PanelRow> panel = f.rows(params);
  brindel::WorkerPool pool(4);
  const DescriptivePanel alone(panel);
  const DescriptivePanel side_by_side(panel, pool);
  ASSERT_EQ(side_by_side.row_costs().size(), panel.size());
  for (size_t i = 0; i < panel.size(); ++i) {
    // The cost pass must store each row's cost as its total times its year fraction, at the row's
    // own index.
    ASSERT_EQ(side_by_side.row_costs()[i], panel[i].total_cost() * panel[i].year_fraction) << i;
  }
  ASSERT_TRUE(std::ranges::equal(side_by_side.row_costs(), alone.row_costs()));
  // Separate buffers for the two panels, so nothing left in one set can make the results agree.
  CellBuffers first;
  CellBuffers second;
  const auto expected = build_annual_by_scd(alone, first);
  const auto annual = build_annual_by_scd(side_by_side, second);
  ASSERT_EQ(annual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(measures(annual[i]), measures(expected[i]));
  }
  // Units repeat out of order across the blocks: each unit id text counts once per cell.
  std::map<std::tuple<std::string, int32_t, std::string>, std::set<std::string>> units;
  for (const PanelRow& row : panel) {
    units[{std::string(row.cohort_type()), row.year, row.is_case() ? "scd" : "non_scd"}].insert(
        row.unit_id());
  }
  ASSERT_EQ(annual.size(), units.size());
  for (const DescriptiveAnnualRow& row : annual) {
    EXPECT_EQ(row.persons, units.at({row.cohort_type, row.year, row.group}).size());
  }
  // The buffers are swapped here, each now used with the other panel, so reused buffers must give
  // the same tables as fresh ones.
  const auto sex = build_annual_sex_by_scd(side_by_side, first);
  const auto expected_sex = build_annual_sex_by_scd(alone, second);
  ASSERT_EQ(sex.size(), expected_sex.size());
  for (size_t i = 0; i < sex.size(); ++i) EXPECT_EQ(measures(sex[i]), measures(expected_sex[i]));
}

TEST(FollowUpAnnualBySCD, KeyedByYearsSinceIndex) {
  PanelFixture f;
  const std::vector<PanelRow> panel = f.rows({
      {.unit = "a", .matched = false, .year = 2015, .index_year = 2015, .total = 3.0},
      {.unit = "b", .matched = false, .year = 2011, .index_year = 2011, .total = 5.0},
      {.unit = "a", .matched = false, .year = 2016, .index_year = 2015, .total = 7.0},
      {.unit = "c",
       .is_case = false,
       .matched = false,
       .year = 2016,
       .index_year = 2016,
       .total = 1.0},
  });
  // Year in these rows is the years since the index year. A's 2016 row with index 2015 lands at 1
  // and the rest at 0, where scd holds a's 3 and b's 5, a total of 8 out of 9.
  const auto rows = build_followup_annual_by_scd(panel);
  const std::vector<Measures> want = {
      {"full", 0, "non_scd", 1, 1, 1.0, 1.0, 1.0, 1.0, 1.0 / 9.0},
      {"full", 0, "scd", 2, 2, 8.0, 4.0, 4.0, 4.0, 8.0 / 9.0},
      {"full", 1, "scd", 1, 1, 7.0, 7.0, 7.0, 7.0, 1.0},
  };
  std::vector<Measures> got;
  for (const auto& r : rows) got.push_back(measures(r));
  EXPECT_EQ(got, want);
  expect_no_intervals(rows);
}

TEST(AnnualSexBySCD, SexesOrderedByBytesAndSharingTheGroupTotal) {
  PanelFixture f;
  const std::vector<PanelRow> panel = f.rows({
      {.unit = "a", .matched = false, .sex = "male", .total = 10.0},
      {.unit = "b", .matched = false, .sex = "female", .total = 30.0},
      {.unit = "c", .matched = false, .sex = "unknown"},
      {.unit = "d", .is_case = false, .matched = false, .sex = "male", .total = 5.0},
      {.unit = "p", .is_case = false, .sex = "male", .year = 2000, .total = 1.0},
  });
  const auto rows = build_annual_sex_by_scd(panel);
  std::vector<std::tuple<std::string, int32_t, std::string, std::string, double, double>> got;
  for (const auto& r : rows) {
    got.emplace_back(r.cohort_type, r.year, r.group, r.sex, r.total_cost, r.share_of_total);
  }
  // The scd total 10 + 30 + 0 = 40 is shared out by sex, giving female 0.75 and male 0.25. Sexes
  // come in byte order female, male, unknown, and a zero-cost sex gets a zero share.
  const decltype(got) want = {
      {"full", 2010, "non_scd", "male", 5.0, 1.0},    {"full", 2010, "scd", "female", 30.0, 0.75},
      {"full", 2010, "scd", "male", 10.0, 0.25},      {"full", 2010, "scd", "unknown", 0.0, 0.0},
      {"matched", 2000, "non_scd", "male", 1.0, 1.0},
  };
  EXPECT_EQ(got, want);
  expect_no_intervals(rows);
}

TEST(AnnualTables, EmptyPanelGivesNoRows) {
  EXPECT_TRUE(build_annual_by_scd({}).empty());
  EXPECT_TRUE(build_followup_annual_by_scd({}).empty());
  EXPECT_TRUE(build_annual_sex_by_scd({}).empty());
}

}  // namespace
}  // namespace tolvane
