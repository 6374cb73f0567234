/*
 * Tests join_cohort, which turns base cohort rows plus SCD results into one CohortPerson per
 * distinct person id, in base order, and index_persons, which numbers those persons. The cases
 * check how several results for one person fold into a single flag, date and chapter, and which
 * base row wins when an id repeats. They also check how missing labels default and how the age at
 * SCD counts calendar years.
 */
#include "tolvane/src/inputs/cohort_join.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane {
namespace {

using brindel::Date;
using mirrock::CohortBaseRow;
using mirrock::ScdResult;

Date day(const char* text) {
  // Dereferences the parsed optional directly, so every text passed here must be a date the parser
  // accepts.
  return *Date::parse(text);
}

CohortBaseRow base(const char* id) {
  CohortBaseRow row;
  row.person_id = id;
  row.reference_date = day("2020-01-01");
  return row;
}

ScdResult scd(const char* id, bool is_scd, std::optional<Date> date,
              std::optional<std::string> chapter) {
  ScdResult r;
  r.person_id = id;
  r.is_scd = is_scd;
  r.first_scd_date = date;
  r.first_scd_chapter = std::move(chapter);
  return r;
}

// Records a failure unless the join gives exactly one person, and returns the first person either
// way.
const CohortPerson& only(const std::vector<CohortPerson>& persons) {
  EXPECT_EQ(persons.size(), 1u);
  return persons.front();
}

TEST(JoinCohort, FoldsScdResultsPerPerson) {
  struct Case {
    const char* name;
    std::vector<ScdResult> results;
    bool is_scd;
    std::optional<Date> date;
    std::optional<std::string> chapter;
  };
  // In the first case the earliest date, 2010-05-05, beats 2012. The chapter comes from the first
  // result on that date, which has none, so the later B on the same date is not taken. The flag is
  // true because any true result sets it. Results with chapters but no dates give no chapter.
  const std::vector<Case> cases = {
      {"earliest date, first chapter on it",
       {scd("p", true, day("2012-03-01"), "A"), scd("p", false, day("2010-05-05"), std::nullopt),
        scd("p", false, day("2010-05-05"), "B")},
       true,
       day("2010-05-05"),
       std::nullopt},
      {"chapters without dates", {scd("p", true, {}, "A"), scd("p", true, {}, "B")}, true, {}, {}},
      {"date from a negative result",
       {scd("p", false, day("2015-06-01"), "C")},
       false,
       day("2015-06-01"),
       "C"},
      {"flag is sticky", {scd("p", true, {}, {}), scd("p", false, {}, {})}, true, {}, {}},
      {"other persons ignored", {scd("q", true, day("2001-01-01"), "Q")}, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CohortBaseRow> rows = {base("p")};
    const auto persons = join_cohort(rows, c.results);
    const CohortPerson& p = only(persons);
    EXPECT_EQ(p.is_scd, c.is_scd);
    EXPECT_EQ(p.first_scd_date, c.date);
    EXPECT_EQ(p.first_scd_chapter, c.chapter);
    // first_scd_year is expected only when a date is expected, and then it is that date's year.
    EXPECT_EQ(p.first_scd_year, c.date ? std::optional<int32_t>(c.date->year()) : std::nullopt);
  }
}

TEST(JoinCohort, FirstBaseRowOfAPersonWinsInBaseOrder) {
  CohortBaseRow second_a = base("a");
  second_a.birth_date = day("2000-01-01");
  second_a.sex = 1;
  // The repeated id a keeps its first row, so its sex stays unknown and its birth date empty even
  // though the second row sets both. The empty id still makes a person.
  const std::vector<CohortBaseRow> rows = {base("b"), base("a"), second_a, base("")};
  const auto persons = join_cohort(rows, {});
  ASSERT_EQ(persons.size(), 3u);
  EXPECT_EQ(persons[0].person_id, "b");
  EXPECT_EQ(persons[1].person_id, "a");
  EXPECT_EQ(persons[1].sex, "unknown");
  EXPECT_FALSE(persons[1].birth_date.has_value());
  EXPECT_EQ(persons[2].person_id, "");
}

TEST(JoinCohort, LabelsDefaultAndAgesCountCalendarYears) {
  CohortBaseRow full = base("p");
  full.sex = 2;
  // A label that is present but empty stays "", not "unknown"; only an unset municipality, region
  // or family id takes a default.
  full.municipality = "";
  full.region = "R";
  full.family_id = "";
  full.birth_date = day("2009-12-31");
  CohortBaseRow bare = base("q");
  bare.sex = 3;
  CohortBaseRow female = base("r");
  female.sex = 1;
  female.birth_date = day("1999-05-05");
  const std::vector<CohortBaseRow> rows = {full, bare, female};
  const std::vector<ScdResult> results = {scd("p", true, day("2010-01-01"), "D57"),
                                          scd("q", true, day("2011-01-01"), {})};
  const auto persons = join_cohort(rows, results);
  ASSERT_EQ(persons.size(), 3u);
  const CohortPerson& p = persons[0];
  EXPECT_EQ(p.sex, "male");
  EXPECT_EQ(p.municipality, "");
  EXPECT_EQ(p.region, "R");
  EXPECT_EQ(p.family_id, "");
  EXPECT_EQ(p.birth_year, 2009);
  // A birth on 2009-12-31 and a first SCD on 2010-01-01 give age 1, because years are subtracted
  // rather than days counted.
  EXPECT_EQ(p.age_at_scd, 1);
  EXPECT_EQ(p.reference_date, day("2020-01-01"));
  const CohortPerson& q = persons[1];
  EXPECT_EQ(q.sex, "unknown");
  EXPECT_EQ(q.municipality, "unknown");
  EXPECT_EQ(q.region, "unknown");
  // With no family id set, the person's own id fills that field.
  EXPECT_EQ(q.family_id, "q");
  EXPECT_EQ(q.first_scd_year, 2011);
  EXPECT_FALSE(q.age_at_scd.has_value());  // no birth date
  const CohortPerson& r = persons[2];
  EXPECT_EQ(r.sex, "female");
  EXPECT_EQ(r.birth_year, 1999);
  EXPECT_FALSE(r.is_scd);
  EXPECT_FALSE(r.first_scd_year.has_value());
  EXPECT_FALSE(r.age_at_scd.has_value());
}

TEST(JoinCohort, EmptyBaseGivesNoPersons) {
  // Results for persons absent from the base add nobody.
  EXPECT_TRUE(join_cohort({}, std::vector<ScdResult>{scd("p", true, {}, {})}).empty());
}

TEST(PersonIndex, NumbersEveryIdByItsPlaceInTheList) {
  // Ids a, b, a and "" join to three persons a, b and "", so b sits at 1 and the empty id at 2.
  const std::vector<CohortBaseRow> rows = {base("a"), base("b"), base("a"), base("")};
  const auto persons = join_cohort(rows, {});
  const PersonIndex index = index_persons(persons);
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index.find(std::string_view("b")), 1u);
  EXPECT_EQ(index.find(std::string_view("")), 2u);
  EXPECT_FALSE(index.find(std::string_view("c")));
}

}  // namespace
}  // namespace tolvane
