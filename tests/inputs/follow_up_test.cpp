#include "tolvane/src/inputs/follow_up.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "tests/inputs/arrow_files.hpp"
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

TEST_F(FollowUp, CsvTableWinsOverJson) {
  write("dod_deaths.csv", "person_id,death_date\n");
  write("dod_deaths.json", R"([{"person_id": "x", "death_date": "2019-03-01"}])");
  write("vnds_person_summary.json", "[]");
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->empty());
}

TEST_F(FollowUp, BrokenTablesEndTheLoad) {
  write("dod_deaths.json", "[{]");
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_FALSE(map.has_value());
  const auto* json = std::get_if<JsonError>(&map.error());
  ASSERT_NE(json, nullptr);
  EXPECT_TRUE(json->message.starts_with("dod_deaths.json: ")) << json->message;
}

int64_t days(const char* text) {
  return day(text).epoch_days();
}

TEST_F(FollowUp, CohortAnalysisWinsFieldByFieldAndCensoringWinsOverAll) {
  using aw::Type;
  const auto path = dir_ / "cohort_analysis.arrow";
  const aw::Schema schema = {{"person_id", Type::Utf8},
                             {"censor_date", Type::Date32},
                             {"death_date", Type::Int32},
                             {"emigration_date", Type::Null}};
  const aw::Batch batch = {aw::texts({"c", "d", "n", "r", "r", std::nullopt}),
                           aw::ints({days("2020-01-01"), std::nullopt, std::nullopt,
                                     days("2001-01-01"), std::nullopt, days("2001-01-01")}),
                           aw::ints({days("2019-01-01"), std::nullopt, std::nullopt, std::nullopt,
                                     days("2012-02-02"), days("2001-01-01")}),
                           aw::nulls(6)};
  testing::write_arrow(path, schema, {batch});
  write("dod_deaths.csv", "person_id,death_date\nd,2018-07-15\nd,2019-03-01\nr,2010-01-01\n");
  write("vnds_person_summary.csv", "person_id,last_emigration\nd,2018-07-15\nc,2000-01-01\n");
  const auto map = load_follow_up(dir_, path);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), 4u);
  // Censoring later than death still ends follow-up; a null-type emigration holds nulls.
  EXPECT_EQ(map->at("c").end_date, day("2020-01-01"));
  EXPECT_EQ(map->at("c").death_date, day("2019-01-01"));
  EXPECT_EQ(map->at("c").emigration_date, day("2000-01-01"));
  // Equal death and emigration dates give that date.
  EXPECT_EQ(map->at("d").end_date, day("2018-07-15"));
  EXPECT_EQ(map->at("d").death_date, day("2018-07-15"));
  // A row without dates keeps its record.
  EXPECT_FALSE(map->at("n").end_date.has_value());
  // The later row of an id replaces the earlier whole; its own death wins over dod_deaths.
  EXPECT_EQ(map->at("r").death_date, day("2012-02-02"));
  EXPECT_EQ(map->at("r").end_date, day("2012-02-02"));
}

// cohort_analysis.arrow with a column it reads in another kind is another file format: a
// timestamp death date would leave every person followed as alive.
TEST_F(FollowUp, CohortAnalysisColumnsOfAnotherKindEndTheLoad) {
  using aw::Type;
  const auto path = dir_ / "cohort_analysis.arrow";
  for (const auto& [schema, refusal] : std::vector<std::pair<aw::Schema, std::string>>{
           {{{"person_id", Type::Utf8}, {"death_date", Type::Timestamp}},
            "column 1 (death_date) is timestamp[ms], expected date32"},
           {{{"person_id", Type::LargeUtf8}, {"death_date", Type::Date32}},
            "column 0 (person_id) is large_utf8, expected utf8"},
           // Where a date is read, int32 and date32 are one kind: only a key column is named.
           {{{"person_id", Type::Int32}, {"death_date", Type::Int32}},
            "column 0 (person_id) is int32, expected utf8"}}) {
    SCOPED_TRACE(refusal);
    testing::write_arrow(path, schema, {{aw::texts({"a"}), aw::ints({1})}});
    const auto map = load_follow_up(dir_, path);
    ASSERT_FALSE(map.has_value());
    const auto* error = std::get_if<ArrowError>(&map.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, path.string() + ": " + refusal);
  }
}

// One person table in an otherwise empty folder, and what loading it gives.
struct TableCase {
  const char* file;
  std::string text;
  std::string refusal;  // empty: loads
  size_t ids = 0;
};

class PersonTables : public FollowUp {
 protected:
  void check(const std::vector<TableCase>& cases) {
    for (const TableCase& c : cases) {
      SCOPED_TRACE(c.file + (": " + c.text));
      for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        std::filesystem::remove(entry.path());
      }
      write(c.file, c.text);
      const auto map = load_follow_up(dir_, std::nullopt);
      if (c.refusal.empty()) {
        ASSERT_TRUE(map.has_value()) << render_error(map.error());
        EXPECT_EQ(map->size(), c.ids);
        continue;
      }
      ASSERT_FALSE(map.has_value());
      const auto* error = std::get_if<MissingInput>(&map.error());
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->message, c.refusal);
    }
  }
};

// A date column whose values in rows with an id are there but not one of which reads was
// written in another form (dates with a time of day): it ends the load, named with the file
// read. Event dates count only in emigration rows. Blanks, the missing-value marks, rows
// without ids and unreadable dates among readable ones are read as before.
TEST_F(PersonTables, DateColumnsOfWhichNoValueReadsAreRefused) {
  const auto unread = [](const char* column, const char* first) {
    return "no value of " + std::string(column) + " reads as a date (yyyy-mm-dd) (first: \"" +
           first + "\")";
  };
  const std::string summary = "person_id,last_emigration,last_event_date,last_event_type\n";
  const std::vector<TableCase> cases = {
      {"dod_deaths.csv", "person_id,death_date\na,2014-04-13 00:00:00\nb,2015-01-01T00:00\n",
       "dod_deaths.csv: " + unread("death_date", "2014-04-13 00:00:00")},
      {"dod_deaths.json", R"([{"person_id": "a", "death_date": 20140413}])",
       "dod_deaths.json: " + unread("death_date", "20140413")},
      {"vnds_person_summary.json", R"([{"person_id": "a", "last_emigration": "13/04/2014"}])",
       "vnds_person_summary.json: " + unread("last_emigration", "13/04/2014")},
      {"vnds_person_summary.csv", summary + "a,,13/04/2014,emigration\n",
       "vnds_person_summary.csv: " + unread("last_event_date", "13/04/2014")},
      {"vnds_person_summary.csv", summary + "a,2014-04-13Z,13/04/2014,Emigration\n",
       "vnds_person_summary.csv: " + unread("last_emigration", "2014-04-13Z") + "; " +
           unread("last_event_date", "13/04/2014")},
      // Where last_emigration gives the date, the event date is not read, whatever its form.
      {"vnds_person_summary.csv", summary + "a,2014-04-13,13/04/2014,emigration\n", "", 1},
      {"vnds_person_summary.csv", summary + "a,,13/04/2014,death\nb,,x, emigration\n", ""},
      // Marks, exactly spelled, are no value; in JSON too.
      {"vnds_person_summary.csv", summary + "a,NA,NA,NA\nb, N/A ,null,emigration\n", ""},
      {"dod_deaths.csv", "person_id,death_date\na,NA\nb,N/A\nc,null\nd,NULL\n", ""},
      {"dod_deaths.json", R"([{"person_id": "a", "death_date": "NA"}])", ""},
      {"dod_deaths.csv", "person_id,death_date\na,Na\n",
       "dod_deaths.csv: " + unread("death_date", "Na")},
      {"dod_deaths.csv", "person_id,death_date\n", ""},
      {"dod_deaths.csv", "person_id,death_date\na,\nb, \n", ""},
      {"dod_deaths.json", R"([{"person_id": "a", "death_date": null}, {"person_id": "b"}])", ""},
      {"dod_deaths.csv", "person_id,death_date\n,2014-04-13 00:00:00\n", ""},
      {"dod_deaths.csv", "person_id,death_date\na,2014-04-13 00:00:00\nb,2015-01-01\n", "", 1},
  };
  check(cases);
}

// A person table with rows whose header lacks person_id or every column it could give a
// date from is refused, naming what to rename; names match exactly. A JSON table has a
// column when any of its objects has that key.
TEST_F(PersonTables, HeadersWithoutTheColumnsReadAreRefused) {
  const std::string emigration = "last_emigration (or last_event_date with last_event_type)";
  const std::vector<TableCase> cases = {
      {"dod_deaths.csv", "PERSON_ID,DEATH_DATE\na,2014-04-13\n",
       "dod_deaths.csv missing person_id/death_date"},
      {"dod_deaths.csv", "person_id;death_date\na;2014-04-13\n",
       "dod_deaths.csv missing person_id/death_date"},
      {"dod_deaths.csv", "id,death_date\na,2014-04-13\n", "dod_deaths.csv missing person_id"},
      {"dod_deaths.json", R"([{"person_id": "a", "date": "2014-04-13"}])",
       "dod_deaths.json missing death_date"},
      {"vnds_person_summary.csv", "Person_Id,Last_Emigration\na,2014-04-13\n",
       "vnds_person_summary.csv missing person_id/" + emigration},
      {"vnds_person_summary.csv", "person_id,last_event_date\na,2014-04-13\n",
       "vnds_person_summary.csv missing " + emigration},
      {"vnds_person_summary.json", R"([{"pnr": "a", "last_emigration": "2014-04-13"}])",
       "vnds_person_summary.json missing person_id"},
      {"vnds_person_summary.csv",
       "person_id,last_event_date,last_event_type\na,2014-04-13,emigration\n", "", 1},
      {"vnds_person_summary.json",
       R"([{"person_id": "a"}, {"last_emigration": "2014-04-13"}, {"person_id": "b"}])", ""},
      // No rows, nothing to lose.
      {"dod_deaths.csv", "PERSON_ID;DEATH_DATE\n", ""},
      {"dod_deaths.json", "[]", ""},
  };
  check(cases);
}

// A JSON person table is an array of objects, one per row. A table written by columns
// (pandas' default), one row of JSON Lines (polars, DuckDB) or an array of anything else
// holds no rows the tool could read: refused, naming the file. Elements that are not objects
// among objects are skipped.
TEST_F(PersonTables, JsonDocumentsOtherThanArraysOfObjectsAreRefused) {
  const auto refusal = [](const char* file, const char* what) {
    return std::string(file) + ": the document is " + what +
           ", expected an array of objects (one per row)";
  };
  const std::vector<TableCase> cases = {
      {"dod_deaths.json", R"({"person_id": {"0": "a"}, "death_date": {"0": "2014-04-13"}})",
       refusal("dod_deaths.json", "an object")},
      {"vnds_person_summary.json", "{\"person_id\": \"a\", \"last_emigration\": \"2014-04-13\"}\n",
       refusal("vnds_person_summary.json", "an object")},
      {"dod_deaths.json", R"([1, "a", null, [{"person_id": "a"}]])",
       refusal("dod_deaths.json", "an array without objects")},
      {"dod_deaths.json", R"("a")", refusal("dod_deaths.json", "a string")},
      {"dod_deaths.json", "17", refusal("dod_deaths.json", "a number")},
      {"dod_deaths.json", "false", refusal("dod_deaths.json", "a boolean")},
      {"dod_deaths.json", "null", refusal("dod_deaths.json", "null")},
      {"dod_deaths.json", R"([1, {"person_id": "a", "death_date": "2014-04-13"}, "x"])", "", 1},
  };
  check(cases);
  // JSON Lines of several rows is not one document: the JSON error names the file.
  write("vnds_person_summary.json", "{\"person_id\": \"a\"}\n{\"person_id\": \"b\"}\n");
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_FALSE(map.has_value());
  const auto* json = std::get_if<JsonError>(&map.error());
  ASSERT_NE(json, nullptr);
  EXPECT_TRUE(json->message.starts_with("vnds_person_summary.json: syntax error")) << json->message;
  EXPECT_EQ(json->line, 2u);
}

// A column the tool reads that the header names twice (a merge's leftover) could be read
// from either field: refused, naming both, rows or not. A column it does not read may repeat.
TEST_F(PersonTables, ColumnsReadThatTheHeaderNamesTwiceAreRefused) {
  const std::vector<TableCase> cases = {
      {"dod_deaths.csv", "person_id,death_date,death_date\na,2014-04-13,\n",
       "dod_deaths.csv: the header has death_date more than once (fields 2 and 3)"},
      {"dod_deaths.csv", "death_date,person_id,x,person_id,death_date\n",
       "dod_deaths.csv: the header has person_id more than once (fields 2 and 4); the header "
       "has death_date more than once (fields 1 and 5)"},
      {"vnds_person_summary.csv",
       "person_id,last_event_type,last_emigration,last_event_type,last_event_type\na,,,,\n",
       "vnds_person_summary.csv: the header has last_event_type more than once (fields 2, 4 "
       "and 5)"},
      {"dod_deaths.csv", "person_id,note,death_date,note\na,x,2014-04-13,y\n", "", 1},
      // Names match exactly here: another spelling is another column.
      {"dod_deaths.csv", "person_id,death_date,Death_Date\na,2014-04-13,\n", "", 1},
  };
  check(cases);
}

// cohort_analysis.arrow with rows but no person_id column had its ids named otherwise: every
// date in it would be ignored. Without rows it gives nothing, but every batch is still read.
TEST_F(FollowUp, CohortAnalysisWithRowsNeedsItsIdColumn) {
  using aw::Type;
  const auto path = dir_ / "cohort_analysis.arrow";
  const aw::Schema schema = {{"PERSON_ID", Type::Utf8}, {"censor_date", Type::Date32}};
  const aw::Batch none = {aw::texts({}), aw::ints({})};
  const aw::Batch one = {aw::texts({"a"}), aw::ints({1})};
  testing::write_arrow(path, schema, {none, one});
  auto map = load_follow_up(dir_, path);
  ASSERT_FALSE(map.has_value());
  EXPECT_EQ(render_error(map.error()), R"(Arrow("cohort_analysis.arrow missing person_id"))");

  testing::write_arrow(path, schema, {none, none});
  map = load_follow_up(dir_, path);
  ASSERT_TRUE(map.has_value()) << render_error(map.error());
  EXPECT_TRUE(map->empty());
  testing::write_arrow(path, schema, {none, none}, 1);
  map = load_follow_up(dir_, path);
  ASSERT_FALSE(map.has_value());
  const auto* error = std::get_if<ArrowError>(&map.error());
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->message.starts_with(path.string() + ": record batch 1: ")) << error->message;
}

TEST_F(FollowUp, NoInputsGiveAnEmptyMap) {
  const auto map = load_follow_up(dir_, std::nullopt);
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->empty());
}

}  // namespace
}  // namespace tolvane
