#include "tolvane/src/tables/lmdb_atc_tables.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

CohortPerson person(std::string id, bool is_scd) {
  CohortPerson p;
  p.person_id = std::move(id);
  p.is_scd = is_scd;
  return p;
}

LmdbAtcLevel1Record record(std::string id, int32_t year, std::string atc, double dispenses,
                           double packages = 0.0) {
  return LmdbAtcLevel1Record{std::move(id), std::move(atc), dispenses, packages, 0.0, year};
}

std::string describe(const LmdbAtcSummaryRow& r) {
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
  std::vector<CohortPerson> persons = {person("s1", true), person("n1", false),
                                       person("n2", false)};
  PersonRefIndex index = index_person_refs(persons);
};

TEST_F(LmdbAtcTables, SumsCellsInKeyOrderWithGroupShares) {
  const std::vector<LmdbAtcLevel1Record> records = {
      record("s1", 2020, "N", 3, 1), record("n1", 2020, "N", 1),    record("s1", 2020, "N", 1, 2),
      record("n2", 2020, "A", 3),    record("ghost", 2019, "B", 2), record("n1", 2030, "C", 9),
  };
  const auto tables = build_lmdb_atc_level1_tables(records, index, {2019, 2020}, 12);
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
  auto tables = build_lmdb_atc_level1_tables(records, index, {2021}, 3);
  EXPECT_EQ(describe(tables.top_latest_year),
            (std::vector<std::string>{
                "2021 SCD D 7.000000 0.388889", "2021 SCD B 5.000000 0.277778",
                "2021 SCD C 5.000000 0.277778", "2021 Non-SCD Z 0.000000 0.000000"}));
  EXPECT_TRUE(build_lmdb_atc_level1_tables(records, index, {2021}, 0).top_latest_year.empty());
}

TEST_F(LmdbAtcTables, NoRecordInTheYearsGivesEmptyTables) {
  const auto tables = build_lmdb_atc_level1_tables({record("s1", 2000, "A", 1)}, index, {2020}, 12);
  EXPECT_TRUE(tables.by_scd.empty());
  EXPECT_TRUE(tables.top_latest_year.empty());
  EXPECT_TRUE(
      build_lmdb_atc_level1_tables({record("s1", 2000, "A", 1)}, index, {}, 12).by_scd.empty());
}

}  // namespace
}  // namespace tolvane
