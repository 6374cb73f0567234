#include "tolvane/src/inputs/primary_care_usage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

#include "tests/inputs/temp_dir.hpp"

namespace tolvane {
namespace {

using PrimaryCareUsage = testing::TempDirTest;

TEST_F(PrimaryCareUsage, ReadsTrimmedKeysAndLenientNumbers) {
  const auto path = write("primary_care_usage.csv",
                          "PERSON_ID,Year,CONTACTS,services\n"
                          " A1 ,\t2015,2,1.5\n"
                          "A1,2015,abc,\n"
                          "A1,2015,-2, 3 \n"
                          "B,+2016,1e1,inf\n"
                          "C,2015.0,9,9\n"
                          "D,,9,9\n"
                          " ,2015,9,9\n"
                          "E,2147483648,9,9\n");
  PersonYearCostMap map;
  ASSERT_TRUE(load_primary_care_usage(path, map).has_value());
  EXPECT_EQ(map.size(), 2u);
  const PersonYearCost* a = map.find("A1", 2015);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->primary_care_contacts, 0.0);  // 2 + 0 - 2
  EXPECT_EQ(a->primary_care_services, 4.5);
  const PersonYearCost* b = map.find("B", 2016);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->primary_care_contacts, 10.0);
  EXPECT_TRUE(std::isinf(b->primary_care_services));
}

TEST_F(PrimaryCareUsage, OptionalColumnsMayBeMissing) {
  const auto path = write("p.csv", "year,person_id,Contacts\n2020,x,4\n");
  PersonYearCostMap map;
  ASSERT_TRUE(load_primary_care_usage(path, map).has_value());
  const PersonYearCost* x = map.find("x", 2020);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->primary_care_contacts, 4.0);
  EXPECT_EQ(x->primary_care_services, 0.0);
}

// Header names match in any letter case, so a column named twice in any spelling could be
// read from either field: refused, rows or not. Columns the loader does not read may repeat.
TEST_F(PrimaryCareUsage, ColumnsReadThatTheHeaderNamesTwiceAreRefused) {
  struct Case {
    const char* text;
    std::string refusal;  // empty: loads
  };
  const std::vector<Case> cases = {
      {"year,person_id,Contacts,contacts\n2020,x,4,7\n",
       "the header has contacts more than once (fields 3 and 4)"},
      {"person_id,YEAR,year\n", "the header has year more than once (fields 2 and 3)"},
      {"Person_ID,year,person_id,services,SERVICES\nx,2020,y,1,2\n",
       "the header has person_id more than once (fields 1 and 3); the header has services more "
       "than once (fields 4 and 5)"},
      {"person_id,year,note,note,Year_\nx,2020,a,b,c\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PersonYearCostMap map;
    const auto status = load_primary_care_usage(write("p.csv", c.text), map);
    if (c.refusal.empty()) {
      EXPECT_TRUE(status.has_value()) << render_error(status.error());
      continue;
    }
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(render_error(status.error()),
              "MissingInput(\"primary_care_usage.csv: " + c.refusal + "\")");
    EXPECT_TRUE(map.empty());
  }
}

TEST_F(PrimaryCareUsage, MissingKeyColumnsAreReported) {
  for (const char* text :
       {"", " person_id,year\nx,2020\n", "person_id,yr\nx,2020\n", "person-id,year\nx,2020\n"}) {
    SCOPED_TRACE(text);
    PersonYearCostMap map;
    const auto status = load_primary_care_usage(write("p.csv", text), map);
    ASSERT_FALSE(status.has_value());
    const auto* error = std::get_if<MissingInput>(&status.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "primary_care_usage.csv missing person_id/year");
  }
}

TEST_F(PrimaryCareUsage, UnreadableRecordStopsWithCsvError) {
  PersonYearCostMap map;
  const auto status = load_primary_care_usage(write("p.csv", "person_id,year\nx,2020\ny\n"), map);
  ASSERT_FALSE(status.has_value());
  const auto* error = std::get_if<mirrock::CsvError>(std::get_if<CsvFailure>(&status.error()));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, mirrock::CsvError::Kind::UnequalLengths);
  EXPECT_EQ(error->line, 3u);
}

// A column whose values in rows with an id are there but not one of which reads was written
// in another form (a year 2006.0 from a column with gaps, decimal commas): it ends the load,
// every such column named in one message, in a fixed order. Blanks, the missing-value marks,
// rows without ids and unreadable values among readable ones are read as before. A count
// written with a comma is refused even among counts that read: a comma-decimal export writes
// whole numbers plainly, and its fractions would count 0.
TEST_F(PrimaryCareUsage, ColumnsOfWhichNoValueReadsOrCountsWithCommasAreRefused) {
  const std::string year = R"(no value of year reads as a whole year (first: "2006.0"))";
  const auto number = [](const char* column, const char* first) {
    return "no value of " + std::string(column) + " reads as a number (first: \"" + first + "\")";
  };
  const auto comma = [](const char* column, const char* first) {
    return std::string(column) + " holds numbers written with a comma (first: \"" + first + "\")";
  };
  struct Case {
    const char* text;
    std::string refusal;  // empty: loads
    size_t entries = 0;
    double contacts = 0.0;  // summed over all entries but not-a-number ones
  };
  const std::vector<Case> cases = {
      {"person_id,year\nA,2006.0\nB,2007.0\n", year},
      {"PERSON_ID,Year,contacts\nA, 2006-01-01 ,3\n",
       R"(no value of year reads as a whole year (first: "2006-01-01"))"},
      {"person_id,year,contacts,services\nA,2006,\"5,0\",\"1,5\"\nB,2007,,\"2,0\"\n",
       number("contacts", "5,0") + "; " + number("services", "1,5")},
      // Numbers of rows without a usable year count too; the order is not the header's.
      {"services,person_id,contacts,year\nx,A,\"5,0\",2006.0\ny,B,\"6,0\",\n",
       year + "; " + number("contacts", "5,0") + "; " + number("services", "x")},
      // Marks are exact spellings.
      {"person_id,year,contacts\nA,2006,na\n", number("contacts", "na")},
      {"person_id,year,contacts,services\nA,2006,NA,N/A\nB,2007, null ,NULL\n", "", 2},
      {"person_id,year,contacts,services\nA,NA,5,6\nB, N/A ,5,6\nC,null,5,6\nD,NULL,5,6\n", ""},
      {"person_id,year,contacts,services\nA,2006,nan,inf\n", "", 1},
      {"person_id,year,contacts,services\n", ""},
      {"person_id,year,contacts,services\nA,,,\nB, , , \n", ""},
      {"person_id,year,contacts\n,2006.0,\"5,0\"\n ,2007.0,x\n", ""},
      {"person_id,year\nA,2006.0\nB,2007\n", "", 1},
      {"person_id,year,contacts\nA,2006,\"5,0\"\nB,2007,3\n", comma("contacts", "5,0")},
      {"person_id,year,contacts,services\nA,2006,2,1\nB,2006,\"2,5\",\"1,200\"\nC,2006,x,-1\n",
       comma("contacts", "2,5") + "; " + comma("services", "1,200")},
      {"person_id,year,contacts,services\nA,2006,2,1\nB,2006,3,\" -0,75 \"\n",
       comma("services", "-0,75")},
      // Other values that do not read among values that do still count 0.
      {"person_id,year,contacts\nA,2006,2\nB,2006,\"2,\"\nC,2006,\"1 200\"\n", "", 3, 2.0},
      {"person_id,year,contacts\n,2006,\"2,5\"\nA,2006,1\n", "", 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PersonYearCostMap map;
    const auto status = load_primary_care_usage(write("p.csv", c.text), map);
    if (c.refusal.empty()) {
      ASSERT_TRUE(status.has_value()) << render_error(status.error());
      EXPECT_EQ(map.size(), c.entries);
      double contacts = 0.0;
      map.for_each([&](std::string_view, int32_t, const PersonYearCost& cost) {
        if (!std::isnan(cost.primary_care_contacts)) contacts += cost.primary_care_contacts;
      });
      EXPECT_EQ(contacts, c.contacts);
      continue;
    }
    ASSERT_FALSE(status.has_value());
    const auto* error = std::get_if<MissingInput>(&status.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "primary_care_usage.csv: " + c.refusal);
  }
}

TEST_F(PrimaryCareUsage, NoPathDoesNothing) {
  PersonYearCostMap map;
  EXPECT_TRUE(load_primary_care_usage(std::nullopt, map).has_value());
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace tolvane
