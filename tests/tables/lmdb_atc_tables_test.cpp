/*
 * Tests the level-1 ATC summary tables. Records are fed one by one into LmdbAtcCells, built from
 * cohort persons and a year window. build_lmdb_atc_level1_tables then turns the cells into sums
 * per year, group and code, with each code's share of its group's dispenses, plus a per-group top
 * list for the latest year. A plain ordered-map version serves as the reference that random
 * records must match bit for bit.
 */
#include "tolvane/src/tables/lmdb_atc_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tolvane {
namespace {

CohortPerson person(std::string id, bool is_scd) {
  CohortPerson p;
  p.person_id = std::move(id);
  p.is_scd = is_scd;
  return p;
}

LmdbAtcLevel1Record record(std::string_view id, int32_t year, std::string_view atc,
                           double dispenses, double packages = 0.0) {
  // Volume is left at 0; the field order is id, code, dispenses, packages, volume, year.
  return LmdbAtcLevel1Record{id, atc, dispenses, packages, 0.0, year};
}

LmdbAtcLevel1Tables tables_of(const std::vector<LmdbAtcLevel1Record>& records,
                              const std::vector<CohortPerson>& persons,
                              const std::vector<int32_t>& years, uint64_t top_n,
                              uint64_t* counted = nullptr) {
  LmdbAtcCells cells(persons, years);
  for (const LmdbAtcLevel1Record& r : records) cells.add(r);
  // records() counts every record added, including those outside the year window.
  if (counted) *counted = cells.records();
  return build_lmdb_atc_level1_tables(cells, top_n);
}

std::string describe(const LmdbAtcSummaryRow& r) {
  // std::to_string prints six decimals, so shares are compared rounded to that.
  return std::to_string(r.year) + " " + r.group + " " + r.atc_code + " " +
         std::to_string(r.dispenses) + " " + std::to_string(r.dispense_share);
}

std::vector<std::string> describe(const std::vector<LmdbAtcSummaryRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(describe(r));
  return out;
}

class LmdbAtcTables : public ::testing::Test {
 protected:
  // One SCD person and two non-SCD persons; ids outside this list, such as ghost, count as
  // non-SCD.
  std::vector<CohortPerson> persons = {person("s1", true), person("n1", false),
                                       person("n2", false)};
};

TEST_F(LmdbAtcTables, SumsCellsInKeyOrderWithGroupShares) {
  const std::vector<LmdbAtcLevel1Record> records = {
      record("s1", 2020, "N", 3, 1), record("n1", 2020, "N", 1),    record("s1", 2020, "N", 1, 2),
      record("n2", 2020, "A", 3),    record("ghost", 2019, "B", 2), record("n1", 2030, "C", 9),
  };
  uint64_t counted = 0;
  const auto tables = tables_of(records, persons, {2019, 2020}, 12, &counted);
  EXPECT_EQ(counted, records.size());  // the 2030 record counts, though it is not summed
  // The ghost's 2019 record lands in Non-SCD with share 1. In 2020, Non-SCD dispenses 3 + 1 = 4
  // split 0.75 and 0.25, and s1's two N records sum to 4 dispenses and 1 + 2 = 3 packages. Non-SCD
  // precedes SCD within a year.
  EXPECT_EQ(describe(tables.by_scd),
            (std::vector<std::string>{
                "2019 Non-SCD B 2.000000 1.000000", "2020 Non-SCD A 3.000000 0.750000",
                "2020 Non-SCD N 1.000000 0.250000", "2020 SCD N 4.000000 1.000000"}));
  EXPECT_EQ(tables.by_scd.back().packages, 3.0);
  // The latest year's SCD block comes first, then Non-SCD by descending dispenses.
  EXPECT_EQ(
      describe(tables.top_latest_year),
      (std::vector<std::string>{"2020 SCD N 4.000000 1.000000", "2020 Non-SCD A 3.000000 0.750000",
                                "2020 Non-SCD N 1.000000 0.250000"}));
}

TEST_F(LmdbAtcTables, TopListsKeepCodeOrderOnTiesAndHonourTopN) {
  const std::vector<LmdbAtcLevel1Record> records = {
      record("s1", 2021, "C", 5), record("s1", 2021, "B", 5), record("s1", 2021, "A", 1),
      record("s1", 2021, "D", 7), record("n1", 2021, "Z", 0)};
  auto tables = tables_of(records, persons, {2021}, 3);
  // SCD dispenses total 18, so D has 7 / 18 and the tied B and C 5 / 18 each, kept in code order.
  // Top_n 3 drops A, and Non-SCD's zero-dispense Z gets share 0 since its group total is zero.
  EXPECT_EQ(describe(tables.top_latest_year),
            (std::vector<std::string>{
                "2021 SCD D 7.000000 0.388889", "2021 SCD B 5.000000 0.277778",
                "2021 SCD C 5.000000 0.277778", "2021 Non-SCD Z 0.000000 0.000000"}));
  EXPECT_TRUE(tables_of(records, persons, {2021}, 0).top_latest_year.empty());
}

TEST_F(LmdbAtcTables, NoRecordInTheYearsGivesEmptyTables) {
  const auto tables = tables_of({record("s1", 2000, "A", 1)}, persons, {2020}, 12);
  EXPECT_TRUE(tables.by_scd.empty());
  EXPECT_TRUE(tables.top_latest_year.empty());
  uint64_t counted = 0;
  // With an empty year window nothing is summed, yet the record is still counted.
  EXPECT_TRUE(tables_of({record("s1", 2000, "A", 1)}, persons, {}, 12, &counted).by_scd.empty());
  EXPECT_EQ(counted, 1u);
}

// The tables as first written: every record looked up in an ordered map keyed by (year,
// group, code text), the sums and shares taken from it in key order.
LmdbAtcLevel1Tables reference_tables(const std::vector<LmdbAtcLevel1Record>& records,
                                     const std::vector<CohortPerson>& persons,
                                     const std::set<int32_t>& years, uint64_t top_n) {
  // Persons missing from the cohort count as non-SCD, through the find check below.
  std::map<std::string, bool, std::less<>> is_scd;
  for (const CohortPerson& p : persons) is_scd.emplace(p.person_id, p.is_scd);
  // The key orders by year first, then false before true, so Non-SCD cells precede SCD ones, then
  // by code bytes.
  std::map<std::tuple<int32_t, bool, std::string>, std::array<double, 3>> cells;
  for (const LmdbAtcLevel1Record& r : records) {
    if (!years.contains(r.year)) continue;
    const auto p = is_scd.find(r.person_id);
    auto& sums = cells[{r.year, p != is_scd.end() && p->second, std::string(r.atc_code)}];
    sums[0] += r.dispenses;
    sums[1] += r.packages;
    sums[2] += r.volume;
  }
  std::map<std::pair<int32_t, bool>, double> totals;
  for (const auto& [key, sums] : cells) totals[{std::get<0>(key), std::get<1>(key)}] += sums[0];
  LmdbAtcLevel1Tables tables;
  for (const auto& [key, sums] : cells) {
    const double total = totals[{std::get<0>(key), std::get<1>(key)}];
    tables.by_scd.push_back({std::get<0>(key), std::get<1>(key) ? "SCD" : "Non-SCD",
                             std::get<2>(key), sums[0], sums[1], sums[2],
                             total > 0.0 ? sums[0] / total : 0.0});
  }
  // The map orders by year, so the last row holds the latest year. It is 0 when nothing was
  // summed, which leaves the top lists empty.
  const int32_t latest = tables.by_scd.empty() ? 0 : tables.by_scd.back().year;
  for (const char* group : {"SCD", "Non-SCD"}) {
    std::vector<LmdbAtcSummaryRow> rows;
    for (const auto& row : tables.by_scd) {
      if (row.year == latest && row.group == group) rows.push_back(row);
    }
    // The stable sort keeps code order among equal dispenses, which the tables under test must
    // match.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.dispenses > b.dispenses; });
    if (rows.size() > top_n) rows.resize(top_n);
    tables.top_latest_year.insert(tables.top_latest_year.end(), rows.begin(), rows.end());
  }
  return tables;
}

void expect_same_rows(const std::vector<LmdbAtcSummaryRow>& got,
                      const std::vector<LmdbAtcSummaryRow>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::tie(got[i].year, got[i].group, got[i].atc_code),
              std::tie(expected[i].year, expected[i].group, expected[i].atc_code));
    // Bit for bit: the sums must add the same values in the same order.
    EXPECT_EQ(got[i].dispenses, expected[i].dispenses);
    EXPECT_EQ(got[i].packages, expected[i].packages);
    EXPECT_EQ(got[i].volume, expected[i].volume);
    EXPECT_EQ(got[i].dispense_share, expected[i].dispense_share);
  }
}

// Random records: persons in and out of the cohort, in runs and scattered, codes that sort
// differently from their first appearance (bytes above 0x7F included), years in and out of
// the window, fractional values whose sums depend on their order.
TEST_F(LmdbAtcTables, AgreesWithTheOrderedMapTables) {
  // Fixed seed, so the same records come out on each run.
  std::mt19937 gen(3);
  std::vector<CohortPerson> cohort;
  // Persons p0 to p199, every third SCD; the ids drawn below run up to p259, so some records fall
  // outside the cohort.
  for (int p = 0; p < 200; ++p) cohort.push_back(person("p" + std::to_string(p), p % 3 == 0));
  const std::vector<std::string> codes = {"N", "A", "\xC3\x85", "",  "B", "AA", "J", "C",
                                          "H", "M", "R",        "S", "L", "D",  "G", "V"};
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) {
    // The first 200 of every 400 records take i / 7 % 260, giving runs of seven records for one
    // person; the rest draw a person at random.
    const int p = i % 400 < 200 ? i / 7 % 260 : static_cast<int>(gen() % 260);
    ids.push_back("p" + std::to_string(p));
  }
  std::vector<LmdbAtcLevel1Record> records;
  for (size_t i = 0; i < ids.size(); ++i) {
    records.push_back(LmdbAtcLevel1Record{ids[i], codes[gen() % codes.size()], (gen() % 1000) / 7.0,
                                          (gen() % 100) * 0.1, (gen() % 50) / 3.0,
                                          2010 + static_cast<int32_t>(gen() % 14)});
  }
  // Records span 2010 to 2023, so many fall outside this window.
  const std::vector<int32_t> years = {2011, 2012, 2015, 2019, 2022};
  // Top_n 0 empties the top lists and 100 exceeds the 16 codes, so both the cut and its absence
  // are checked.
  for (const uint64_t top_n : {0u, 3u, 12u, 100u}) {
    SCOPED_TRACE(top_n);
    const auto got = tables_of(records, cohort, years, top_n);
    const auto expected =
        reference_tables(records, cohort, std::set<int32_t>(years.begin(), years.end()), top_n);
    expect_same_rows(got.by_scd, expected.by_scd);
    expect_same_rows(got.top_latest_year, expected.top_latest_year);
  }
}

}  // namespace
}  // namespace tolvane
