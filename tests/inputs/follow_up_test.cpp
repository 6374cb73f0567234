#include "tolvane/src/inputs/follow_up.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "tests/inputs/temp_dir.hpp"

namespace tolvane {
namespace {

using brindel::Date;
using FollowUp = testing::TempDirTest;

Date day(const char* text) {
  return *Date::parse(text);
}

TEST_F(FollowUp, EmigrationsFromThePersonSummary) {
  write("vnds_person_summary.csv",
        "person_id,last_emigration,last_event_date,last_event_type\n"
        "a,2015-01-01,,\n"
        "a, 2017-06-30 ,,\n"
        "b,,2016-02-29,EMIGRATION\n"
        "c,,2016-02-29, emigration\n"
        "d,2016/02/29,2014-03-01,Emigration\n"
        "e,,2014-03-01,immigration\n"
        " ,2014-03-01,,\n");
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), 3u);
  EXPECT_EQ(map->at("a").emigration_date, day("2017-06-30"));
  EXPECT_EQ(map->at("a").end_date, day("2017-06-30"));
  EXPECT_EQ(map->at("b").emigration_date, day("2016-02-29"));
  EXPECT_EQ(map->at("d").emigration_date, day("2014-03-01"));
  EXPECT_FALSE(map->contains("c"));
  EXPECT_FALSE(map->contains("e"));
}

TEST_F(FollowUp, DeathsKeepTheEarliestUnderTheUntrimmedId) {
  write("dod_deaths.json",
        R"([{"person_id": "x", "death_date": "2019-03-01"},
            {"person_id": "x", "death_date": "2018-07-15"},
            {"person_id": " 17", "death_date": "2018-01-01"},
            {"person_id": 18, "death_date": "2018-02-02"},
            {"person_id": "y", "death_date": null},
            {"person_id": "z", "death_date": "soon"}])");
  write("vnds_person_summary.json", R"([{"person_id": "x", "last_emigration": "2018-07-20"}])");
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), 3u);
  const FollowUpDates& x = map->at("x");
  EXPECT_EQ(x.death_date, day("2018-07-15"));
  EXPECT_EQ(x.emigration_date, day("2018-07-20"));
  EXPECT_EQ(x.end_date, day("2018-07-15"));
  EXPECT_TRUE(map->contains(" 17"));
  EXPECT_FALSE(map->contains("17"));
  EXPECT_EQ(map->at("18").death_date, day("2018-02-02"));
}

TEST_F(FollowUp, CsvTableWinsOverJsonAndJsonObjectGivesNoRows) {
  write("dod_deaths.csv", "person_id,death_date\n");
  write("dod_deaths.json", R"([{"person_id": "x", "death_date": "2019-03-01"}])");
  write("vnds_person_summary.json", R"({"person_id": "y", "last_emigration": "2019-03-01"})");
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->empty());
}

TEST_F(FollowUp, BrokenTablesEndTheLoad) {
  write("dod_deaths.json", "[{]");
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_FALSE(map.has_value());
  EXPECT_TRUE(std::holds_alternative<JsonError>(map.error()));
}

TEST_F(FollowUp, NoInputsGiveAnEmptyMap) {
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->empty());
}

}  // namespace
}  // namespace tolvane
