#include "tolvane/src/tables/descriptive_annual.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/tables/panel_fixture.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowSpec;
constexpr CohortType kFull = CohortType::Full;
constexpr CohortType kMatched = CohortType::Matched;

// cohort, year, group, persons, person_years, total, mean, mean per person, median, share
using Measures = std::tuple<std::string, int32_t, std::string, uint64_t, uint64_t, double, double,
                            double, double, double>;

template <class Row>
Measures measures(const Row& r) {
  return {r.cohort_type,  r.year,          r.group,     r.persons,
          r.person_years, r.total_cost,    r.mean_cost, r.mean_cost_per_person,
          r.median_cost,  r.share_of_total};
}

template <class Row>
void expect_no_intervals(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    EXPECT_FALSE(r.mean_cost_ci_low || r.mean_cost_ci_high || r.mean_cost_per_person_ci_low ||
                 r.mean_cost_per_person_ci_high);
  }
}

TEST(AnnualBySCD, CellsInKeyOrderWithTheirMeasures) {
  PanelFixture f;
  // Matched rows come first in the panel but after the full cohort in the table.
  f.add({.cohort = kMatched, .unit = "p1", .year = 2009, .is_case = true, .total_cost = 4.0});
  f.add({.cohort = kMatched, .unit = "p1", .year = 2009, .is_case = true, .total_cost = 6.0});
  // full 2010 non_scd: cell costs 1, 20, 2, 10.
  f.add({.unit = "a", .year = 2010, .total_cost = 1.0});
  f.add({.unit = "b", .year = 2010, .total_cost = 20.0});
  f.add({.unit = "c", .year = 2010, .year_fraction = 0.5, .total_cost = 4.0});
  f.add({.unit = "d", .year = 2010, .total_cost = 10.0});
  f.add({.unit = "e", .year = 2010, .is_case = true, .year_fraction = 0.5, .total_cost = 100.0});
  f.add({.unit = "a", .year = 2011, .year_fraction = 0.25, .total_cost = 8.0});
  // A negative cohort-year total gives no shares.
  f.add({.unit = "a", .year = 2012, .total_cost = 2.0});
  f.add({.unit = "e", .year = 2012, .is_case = true, .total_cost = -5.0});
  // An all-zero cohort-year gives no shares either.
  f.add({.cohort = kMatched, .unit = "p2", .year = 2008, .total_cost = 0.0});
  f.add({.cohort = kMatched, .unit = "p2", .year = 2008, .is_case = true, .total_cost = 0.0});

  const auto rows = build_annual_by_scd(f.rows);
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
  for (const char* unit : {"a", "b", "a", "c", "b", "a"}) f.add({.unit = unit, .total_cost = 1.0});
  // A matched case and control of one pair are two units.
  f.add({.cohort = kMatched, .unit = "p", .is_case = true});
  f.add({.cohort = kMatched, .unit = "p", .is_case = false});
  f.add({.cohort = kMatched, .unit = "q", .is_case = false});
  const auto rows = build_annual_by_scd(f.rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].persons, 3u);
  EXPECT_EQ(rows[0].person_years, 6u);
  EXPECT_EQ(rows[0].mean_cost_per_person, 2.0);
  EXPECT_EQ(rows[1].persons, 2u);
  EXPECT_EQ(rows[2].persons, 1u);
}

TEST(AnnualBySCD, ManyUnitsRepeatedOutOfOrderCountOnce) {
  PanelFixture f;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3000; ++i) f.add({.unit = "u" + std::to_string(i), .total_cost = 1.0});
  }
  const auto rows = build_annual_by_scd(f.rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].persons, 3000u);
  EXPECT_EQ(rows[0].person_years, 6000u);
}

TEST(FollowUpAnnualBySCD, KeyedByYearsSinceIndex) {
  PanelFixture f;
  f.add({.unit = "a", .year = 2015, .is_case = true, .total_cost = 3.0, .index_year = 2015});
  f.add({.unit = "b", .year = 2011, .is_case = true, .total_cost = 5.0, .index_year = 2011});
  f.add({.unit = "a", .year = 2016, .is_case = true, .total_cost = 7.0, .index_year = 2015});
  f.add({.unit = "c", .year = 2016, .total_cost = 1.0, .index_year = 2016});
  const auto rows = build_followup_annual_by_scd(f.rows);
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
  f.add({.unit = "a", .is_case = true, .total_cost = 10.0, .sex = "male"});
  f.add({.unit = "b", .is_case = true, .total_cost = 30.0, .sex = "female"});
  f.add({.unit = "c", .is_case = true, .total_cost = 0.0, .sex = "unknown"});
  f.add({.unit = "d", .is_case = false, .total_cost = 5.0, .sex = "male"});
  f.add({.cohort = kMatched, .unit = "p", .year = 2000, .total_cost = 1.0, .sex = "male"});
  const auto rows = build_annual_sex_by_scd(f.rows);
  std::vector<std::tuple<std::string, int32_t, std::string, std::string, double, double>> got;
  for (const auto& r : rows) {
    got.emplace_back(r.cohort_type, r.year, r.group, r.sex, r.total_cost, r.share_of_total);
  }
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
