/*
 * Tests the builders that turn cohort persons, and for the matched form also pair rows, into
 * population members. The full build gives one member per person in input order, choosing case or
 * control from the person's SCD facts and the configured age limits. The matched build gives a
 * case member then a control member for each usable pair, and both take their index facts from the
 * pair's case. Compile-time checks show temporaries are refused as inputs. Two helpers build
 * persons: one with a full SCD history worked out from an age and a date, one with only basic
 * facts.
 */
#include "tolvane/src/panel/populations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

// Populations point into the persons and pairs they are made from: temporaries are refused.
template <class Persons>
concept BuildsFullPopulationOf = requires(Persons&& persons, const RunConfig& config) {
  build_full_population(std::forward<Persons>(persons), config);
};
template <class Persons, class Pairs>
concept BuildsMatchedPopulationOf = requires(Persons&& persons, Pairs&& pairs) {
  build_matched_population(std::forward<Persons>(persons), std::forward<Pairs>(pairs));
};
using Persons = std::vector<CohortPerson>;
using Pairs = std::vector<MatchedPairRow>;
static_assert(BuildsFullPopulationOf<const Persons&>);
static_assert(!BuildsFullPopulationOf<Persons>);
static_assert(BuildsMatchedPopulationOf<const Persons&, const Pairs&>);
// Each rejected form passes just one argument as an rvalue, so either input alone given as a
// temporary is enough to stop the matched build from compiling.
static_assert(!BuildsMatchedPopulationOf<Persons, const Pairs&>);
static_assert(!BuildsMatchedPopulationOf<const Persons&, Pairs>);

// The parse result is dereferenced without a check, so every caller here passes a valid ISO date
// text.
brindel::Date day(const char* text) {
  return *brindel::Date::parse(text);
}

// An SCD person diagnosed at the given age and date, born age years before.
CohortPerson scd_person(std::string id, int32_t age, const char* scd_date) {
  CohortPerson p;
  p.person_id = std::move(id);
  p.sex = "female";
  p.municipality = "m-" + p.person_id;
  p.region = "r-" + p.person_id;
  p.family_id = "f-" + p.person_id;
  p.is_scd = true;
  p.first_scd_date = day(scd_date);
  p.first_scd_year = p.first_scd_date->year();
  p.first_scd_chapter = "D57";
  p.age_at_scd = age;
  // The birth year is the diagnosis year minus the age, and the birth date is 1 January of that
  // year: age 2 with a diagnosis on 2010-05-01 gives birth year 2008 and birth date 2008-01-01.
  p.birth_year = p.first_scd_date->year() - age;
  p.birth_date = brindel::Date::from_ymd(*p.birth_year, 1, 1);
  // Every helper person gets this same reference date; the control test below reads it back as a
  // non-case's index date.
  p.reference_date = day("2000-06-01");
  return p;
}

// A person with no SCD facts and birth year 2005, used as a matched control; the matched test
// reads that 2005 back from the control.
CohortPerson plain_person(std::string id) {
  CohortPerson p;
  p.person_id = std::move(id);
  p.sex = "male";
  p.birth_year = 2005;
  p.reference_date = day("2005-03-04");
  return p;
}

TEST(FullPopulation, CaseRuleUsesAgeAndExposureWindowsInclusively) {
  struct Case {
    const char* what;
    CohortPerson person;
    bool is_case;
  };
  // All three birth facts are cleared, so this person has no age at diagnosis, no birth date and
  // no birth year.
  CohortPerson no_birth = scd_person("nb", 2, "2010-05-01");
  no_birth.age_at_scd.reset();
  no_birth.birth_date.reset();
  no_birth.birth_year.reset();
  CohortPerson not_scd = scd_person("ns", 2, "2010-05-01");
  not_scd.is_scd = false;
  CohortPerson no_date = scd_person("nd", 2, "2010-05-01");
  no_date.first_scd_date.reset();
  CohortPerson no_year = scd_person("ny", 2, "2010-05-01");
  no_year.first_scd_year.reset();
  // Ages 0 and 5 are cases and 6 is not, so the default age window is 0 to 5 inclusive. Diagnoses
  // on 2001-01-01 and 2024-12-31 count while the days just outside them do not, so the exposure
  // window runs by calendar year from 2001 to 2024. A person lacking any one fact (birth data, SCD
  // flag, SCD date or SCD year) becomes a control.
  const std::vector<Case> cases = {
      {"youngest age", scd_person("a0", 0, "2010-05-01"), true},
      {"oldest age", scd_person("a5", 5, "2010-05-01"), true},
      {"too old", scd_person("a6", 6, "2010-05-01"), false},
      {"first exposure year", scd_person("y1", 3, "2001-01-01"), true},
      {"last exposure year", scd_person("y24", 3, "2024-12-31"), true},
      {"before exposure", scd_person("y0", 3, "2000-12-31"), false},
      {"after exposure", scd_person("y25", 3, "2025-01-01"), false},
      {"no birth date", no_birth, false},
      {"not scd", not_scd, false},
      {"no scd date", no_date, false},
      {"no scd year", no_year, false},
  };
  std::vector<CohortPerson> persons;
  for (const Case& c : cases) persons.push_back(c.person);
  const auto members = build_full_population(persons, RunConfig{});
  ASSERT_EQ(members.size(), persons.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const PopulationMember& m = members[i];
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(m.person, &persons[i]);
    EXPECT_EQ(m.is_case, cases[i].is_case);
    EXPECT_EQ(m.role_text(), cases[i].is_case ? "case" : "control");
    EXPECT_EQ(m.cohort_type_text(), "full");
    // A full-population unit id is "full:" followed by the person id, and a full member has no
    // pair id.
    EXPECT_EQ(m.unit_id(), "full:" + persons[i].person_id);
    EXPECT_FALSE(m.pair_id());
  }
}

// "old" was diagnosed at age 6, outside the default window, so it is a control. Its case id, index
// chapter and index age are empty and its index date falls back to the reference date 2000-06-01,
// while its own first SCD chapter and date can still be read.
TEST(FullPopulation, ControlsKeepTheirOwnScdFactsButNoIndexFacts) {
  const std::vector<CohortPerson> persons = {scd_person("case", 4, "2012-02-03"),
                                             scd_person("old", 6, "2012-02-03")};
  const auto members = build_full_population(persons, RunConfig{});
  ASSERT_EQ(members.size(), 2u);

  const PopulationMember& c = members[0];
  EXPECT_EQ(c.case_id(), "case");
  EXPECT_EQ(c.index_scd_chapter(), "D57");
  EXPECT_EQ(c.index_age_at_scd(), 4);
  EXPECT_EQ(c.index_date, day("2012-02-03"));

  const PopulationMember& old = members[1];
  EXPECT_FALSE(old.case_id());
  EXPECT_FALSE(old.index_scd_chapter());
  EXPECT_FALSE(old.index_age_at_scd());
  EXPECT_EQ(old.index_date, day("2000-06-01"));
  EXPECT_EQ(old.first_scd_chapter(), "D57");
  EXPECT_EQ(old.first_scd_date(), day("2012-02-03"));
}

// With limits 2 and 3, age 2 is a case while ages 1 and 4 are not, so the configured limits
// replace the 0 to 5 default and the lower bound is inclusive.
TEST(FullPopulation, ConfiguredAgeLimitsDecide) {
  RunConfig config;
  config.min_age_dx = 2;
  config.primary_max_age_dx = 3;
  const std::vector<CohortPerson> persons = {scd_person("a1", 1, "2010-01-01"),
                                             scd_person("a2", 2, "2010-01-01"),
                                             scd_person("a4", 4, "2010-01-01")};
  const auto members = build_full_population(persons, config);
  EXPECT_FALSE(members[0].is_case);
  EXPECT_TRUE(members[1].is_case);
  EXPECT_FALSE(members[2].is_case);
}

TEST(MatchedPopulation, UsablePairsGiveCaseThenControlAnchoredAtTheCase) {
  CohortPerson undated = scd_person("undated", 2, "2010-01-01");
  undated.first_scd_date.reset();
  const std::vector<CohortPerson> persons = {scd_person("c1", 3, "2011-04-05"), plain_person("k1"),
                                             plain_person("k2"), undated};
  // p2 and p3 name persons that do not exist and p4's case has no SCD date, so those three pairs
  // add nothing. The repeated p1 is built a second time, giving six members in pair order: p1, p5,
  // p1.
  const std::vector<MatchedPairRow> pairs = {
      {"p1", "c1", "k1"},      {"p2", "c1", "ghost"}, {"p3", "ghost", "k1"},
      {"p4", "undated", "k1"}, {"p5", "c1", "k2"},    {"p1", "c1", "k1"},
  };
  const auto members = build_matched_population(persons, pairs);
  ASSERT_EQ(members.size(), 6u);
  const std::vector<std::string> units = {"matched:p1:case", "matched:p1:control",
                                          "matched:p5:case", "matched:p5:control",
                                          "matched:p1:case", "matched:p1:control"};
  for (size_t i = 0; i < members.size(); ++i) {
    const PopulationMember& m = members[i];
    SCOPED_TRACE(units[i]);
    EXPECT_EQ(m.unit_id(), units[i]);
    EXPECT_EQ(m.cohort_type_text(), "matched");
    // Even positions are cases because each usable pair adds its case before its control.
    EXPECT_EQ(m.is_case, i % 2 == 0);
    EXPECT_EQ(m.case_id(), "c1");
    // Controls as well as cases take the index date, chapter and age from the pair's case c1.
    EXPECT_EQ(m.index_date, day("2011-04-05"));
    EXPECT_EQ(m.index_scd_chapter(), "D57");
    EXPECT_EQ(m.index_age_at_scd(), 3);
  }
  const PopulationMember& control = members[3];
  EXPECT_EQ(control.person_id(), "k2");
  EXPECT_EQ(control.role_text(), "control");
  EXPECT_EQ(control.pair_id(), "p5");
  EXPECT_EQ(control.birth_year(), 2005);
  // The control k2 keeps its own facts: birth year 2005 from plain_person and no SCD date or
  // chapter.
  EXPECT_FALSE(control.first_scd_date());
  EXPECT_FALSE(control.first_scd_chapter());
}

TEST(MatchedPopulation, NoPairsGiveNoMembers) {
  const std::vector<CohortPerson> persons = {plain_person("a")};
  const std::vector<MatchedPairRow> no_pairs;
  // Persons with no pairs give an empty population.
  EXPECT_TRUE(build_matched_population(persons, no_pairs).empty());
}

}  // namespace
}  // namespace tolvane
