/*
 * Tests the matching flow on small cohorts. select_eligible_cases filters SCD persons by age at
 * diagnosis and a year window. run_matching_flow pairs each eligible case with controls of the
 * same sex and municipality born within the caliper, and adds per-stratum QC rows, an all row and
 * balance rows. MatchingSubjects builds the subjects once so match_subjects can rematch them for
 * other maximum ages and settings. Outputs are compared whole as texts, so the order of pairs and
 * rows, and its sameness across reruns and worker pools, is checked too.
 */
#include "tolvane/src/matching/matching_flow.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cohort_fixture.hpp"

namespace tolvane {
namespace {

// The eligible cases point into the persons: a temporary list is refused.
template <class Persons>
concept SelectsCasesOf = requires(Persons&& persons, const RunConfig& config) {
  select_eligible_cases(std::forward<Persons>(persons), config, 5);
};
static_assert(SelectsCasesOf<const std::vector<CohortPerson>&>);
// A prvalue vector must fail to compile, since the returned pointers would outlive it.
static_assert(!SelectsCasesOf<std::vector<CohortPerson>>);

using fixture::id_texts;
using fixture::person;
using fixture::with_scd;

// numbered("P1-00", 1) gives P1-001, which is how the expected three-digit pair ids are built.
std::string numbered(const char* prefix, int i) {
  char id[32];
  std::snprintf(id, sizeof id, "%s%d", prefix, i);
  return id;
}

// Each pair is flattened to one text so whole outputs compare in order, with a readable failure.
std::vector<std::string> pair_texts(const MatchingFlowOutput& out) {
  std::vector<std::string> texts;
  for (const MatchedPairRow& row : out.pairs) {
    texts.push_back(row.pair_id + " " + row.case_id + " " + row.control_id);
  }
  return texts;
}

std::vector<std::string> strata_keys(const MatchingFlowOutput& out) {
  std::vector<std::string> keys;
  for (const MatchingOutcomeQcRow& row : out.qc_rows) keys.push_back(row.strata_key);
  return keys;
}

TEST(SelectEligibleCasesTest, AppliesEveryConditionWithInclusiveBounds) {
  struct Case {
    const char* name;
    CohortPerson person;
    bool eligible;
  };
  CohortPerson no_flag = with_scd(person("a", "2010-01-01"), "2012-01-01");
  no_flag.is_scd = false;
  CohortPerson no_date = with_scd(person("b", "2010-01-01"), "2012-01-01");
  no_date.first_scd_date.reset();
  CohortPerson no_birth = with_scd(person("c", "2010-01-01"), "2012-01-01");
  no_birth.birth_date.reset();
  CohortPerson negative_age = with_scd(person("d", "2010-01-01"), "2012-01-01");
  negative_age.age_at_scd = -1;
  // With the default RunConfig and a maximum age of 5, every bound is inclusive: each pair of
  // cases lies on either side of one bound, and ages are year differences, so 2010-03 to 2015-05
  // counts as 5.
  const Case cases[] = {
      {"age 0", with_scd(person("e", "2010-03-01"), "2010-05-01"), true},
      {"age 5", with_scd(person("f", "2010-03-01"), "2015-05-01"), true},
      {"age 6", with_scd(person("g", "2010-03-01"), "2016-05-01"), false},
      {"first year", with_scd(person("h", "2000-03-01"), "2001-05-01"), true},
      {"before window", with_scd(person("i", "1999-03-01"), "2000-05-01"), false},
      {"last year", with_scd(person("j", "2020-03-01"), "2024-12-31"), true},
      {"after window", with_scd(person("k", "2020-03-01"), "2025-01-01"), false},
      {"not scd", no_flag, false},
      {"no scd date", no_date, false},
      {"no birth date", no_birth, false},
      {"negative age", negative_age, false},
  };
  const RunConfig config;
  for (const Case& c : cases) {
    const std::vector<CohortPerson> persons{c.person};
    EXPECT_EQ(select_eligible_cases(persons, config, 5).size(), c.eligible ? 1u : 0u) << c.name;
  }
}

// Two strata with a case each, plenty of controls for the first and none for the second.
std::vector<CohortPerson> small_cohort() {
  // P1 has five candidates ten days younger in its stratum, and far is 51 days off. M1 shares P1's
  // municipality but not its sex, and Q1's sex but not its municipality, so Q1 stays unmatched.
  std::vector<CohortPerson> persons{
      with_scd(person("P1", "2012-01-10"), "2014-06-01"),
      with_scd(person("Q1", "2012-01-10", "male", "202"), "2014-06-01"),
  };
  for (int i = 0; i < 5; ++i) persons.push_back(person(numbered("N", i), "2012-01-20"));
  persons.push_back(person("far", "2012-03-01"));                // outside the 31-day caliper
  persons.push_back(person("M1", "2012-01-10", "male", "101"));  // other stratum
  return persons;
}

TEST(MatchingFlowTest, PairsQualityAndBalanceOfASmallCohort) {
  const std::vector<CohortPerson> persons = small_cohort();
  const RunConfig config;
  const MatchingFlowOutput out = run_matching_flow(persons, config, 5);

  // Four of P1's five candidates are paired under the default settings.
  ASSERT_EQ(out.pairs.size(), 4u);
  for (size_t i = 0; i < out.pairs.size(); ++i) {
    EXPECT_EQ(out.pairs[i].pair_id, numbered("P1-00", static_cast<int>(i) + 1));
    EXPECT_EQ(out.pairs[i].case_id, "P1");
    EXPECT_EQ(out.pairs[i].control_id.front(), 'N');
  }
  EXPECT_EQ(id_texts(out.matched_case_ids), std::vector<std::string>{"P1"});
  EXPECT_EQ(out.matched_control_ids.size(), 4u);

  ASSERT_EQ(out.qc_rows.size(), 3u);
  // Only strata holding a case get a row, so M1's male and 101 stratum has none, and the all row
  // comes last.
  EXPECT_EQ(strata_keys(out), (std::vector<std::string>{"sex=female|municipality=101",
                                                        "sex=male|municipality=202", "all"}));
  const MatchingOutcomeQcRow& unmatched = out.qc_rows[1];
  EXPECT_EQ(unmatched.total_cases, 1u);
  EXPECT_EQ(unmatched.matched_cases, 0u);
  EXPECT_EQ(unmatched.unmatched_cases, 1u);
  EXPECT_EQ(unmatched.match_rate, 0.0);
  const MatchingOutcomeQcRow& all = out.qc_rows[2];
  EXPECT_EQ(all.total_cases, 2u);
  EXPECT_EQ(all.matched_cases, 1u);
  EXPECT_EQ(all.match_rate, 0.5);

  ASSERT_EQ(out.balance_rows.size(), 4u);
  EXPECT_EQ(out.balance_rows[2].covariate, "sex");
  EXPECT_EQ(out.balance_rows[2].smd_after, 0.0);  // female cases, female controls
  // Before: the two eligible cases are half female, the seven others six female and one male, so
  // the gaps are 0.5 - 6/7 and 0.5 - 1/7, the largest in size 5/14.
  EXPECT_DOUBLE_EQ(out.balance_rows[2].smd_before, 0.5 - 1.0 / 7.0);

  // A second run must give the same pairs in the same order.
  EXPECT_EQ(pair_texts(run_matching_flow(persons, config, 5)), pair_texts(out));
}

TEST(MatchingFlowTest, PairNumbersRestartPerCaseAndWidenPastThreeDigits) {
  std::vector<CohortPerson> persons{with_scd(person("A", "2012-01-10"), "2014-06-01"),
                                    with_scd(person("B", "2012-01-10"), "2014-06-01")};
  // Both cases share 1001 candidates born on their birth date; a control serves one case only, so
  // A's thousand leave B just one.
  for (int i = 0; i < 1001; ++i) persons.push_back(person(numbered("n", i), "2012-01-10"));
  RunConfig config;
  config.match_ratios = {1000};
  const MatchingFlowOutput out = run_matching_flow(persons, config, 5);
  ASSERT_EQ(out.pairs.size(), 1000u);  // B finds only one control left: too few
  EXPECT_EQ(out.pairs[0].pair_id, "A-001");
  EXPECT_EQ(out.pairs[11].pair_id, "A-012");
  // The number widens past three digits rather than being cut.
  EXPECT_EQ(out.pairs[999].pair_id, "A-1000");

  config.match_ratios = {2, 1};
  // With ratios 2 and 1 each case gets two controls, and B's numbering starts again at 001.
  const MatchingFlowOutput two = run_matching_flow(persons, config, 5);
  ASSERT_EQ(two.pairs.size(), 4u);
  EXPECT_EQ(two.pairs[2].pair_id, "B-001");
}

TEST(MatchingFlowTest, RefusedSettingsStillGiveEveryTable) {
  struct Case {
    int32_t caliper;
    std::vector<uint64_t> ratios;
  };
  // A negative caliper and a zero ratio are both refused, yet the QC and balance tables keep their
  // full shape, filled with zeros.
  const Case cases[] = {{-1, {4, 3, 2}}, {31, {0}}};
  const std::vector<CohortPerson> persons = small_cohort();
  for (const Case& c : cases) {
    RunConfig config;
    config.match_caliper_days = c.caliper;
    config.match_ratios = c.ratios;
    const MatchingFlowOutput out = run_matching_flow(persons, config, 5);
    EXPECT_TRUE(out.pairs.empty());
    EXPECT_TRUE(out.matched_case_ids.empty());
    ASSERT_EQ(out.qc_rows.size(), 3u);
    for (const MatchingOutcomeQcRow& row : out.qc_rows) {
      EXPECT_EQ(row.matched_cases, 0u);
      EXPECT_EQ(row.match_rate, 0.0);
    }
    ASSERT_EQ(out.balance_rows.size(), 4u);
    for (const MatchingBalanceRow& row : out.balance_rows) EXPECT_EQ(row.smd_after, 0.0);
  }
}

TEST(MatchingFlowTest, RatioListWithTrailingZeroUsesTheOthers) {
  RunConfig config;
  config.match_ratios = {3, 0};
  // The zero is passed over, and three of P1's five candidates are taken.
  EXPECT_EQ(run_matching_flow(small_cohort(), config, 5).pairs.size(), 3u);
}

TEST(MatchingFlowTest, AgeBelowMinimumLeavesOnlyTheAllRow) {
  // With a maximum age of -1 no case qualifies, so no stratum holds a case and only the all row
  // remains.
  const MatchingFlowOutput out = run_matching_flow(small_cohort(), RunConfig{}, -1);
  EXPECT_TRUE(out.pairs.empty());
  ASSERT_EQ(out.qc_rows.size(), 1u);
  EXPECT_EQ(out.qc_rows[0].strata_key, "all");
  EXPECT_EQ(out.qc_rows[0].total_cases, 0u);
}

TEST(MatchingFlowTest, VeryLargeMaximumAgeStillAdmitsCases) {
  // Maximum ages up to INT32_MAX must not overflow into excluding cases: each gives the same four
  // pairs.
  for (const int32_t max_age : {254, 255, 1000, 2147483647}) {
    EXPECT_EQ(run_matching_flow(small_cohort(), RunConfig{}, max_age).pairs.size(), 4u) << max_age;
  }
}

TEST(MatchingFlowTest, WhoMayBeAControl) {
  CohortPerson no_birth = with_scd(person("nobirth", "2012-01-10"), "2014-06-01");
  no_birth.birth_date.reset();
  no_birth.age_at_scd = 2;  // as if known, to show the missing birth date alone excludes it
  CohortPerson late_scd = with_scd(person("late", "2012-01-10"), "2025-03-01");  // outside years
  // late has SCD in 2025, outside the case window, yet still serves as C's control.
  const std::vector<CohortPerson> persons{
      with_scd(person("U1", "2012-01-10", "unknown", "9"), "2014-06-01"),
      person("U2", "2012-01-12", "unknown", "9"),
      with_scd(person("C", "2012-01-10"), "2014-06-01"),
      no_birth,
      late_scd,
  };
  RunConfig config;
  config.match_ratios = {1};
  const MatchingFlowOutput out = run_matching_flow(persons, config, 5);
  ASSERT_EQ(out.pairs.size(), 2u);
  EXPECT_EQ(out.pairs[0].case_id, "C");  // event-date tie: id order
  EXPECT_EQ(out.pairs[0].control_id, "late");
  EXPECT_EQ(out.pairs[1].case_id, "U1");
  EXPECT_EQ(out.pairs[1].control_id, "U2");
  // Only C and U1 count as cases: late's diagnosis is outside the window and nobirth has no birth
  // date.
  EXPECT_EQ(out.qc_rows.back().total_cases, 2u);
}

// Cases diagnosed at 2, 9 and 15 years with candidates of their own, and persons without a
// birth date in between (they are no subjects, so the subject list is shorter).
std::vector<CohortPerson> cohort_of_ages() {
  std::vector<CohortPerson> persons;
  const char* const births[] = {"2005-02-01", "2008-06-15", "2011-09-30"};
  const char* const scd_dates[] = {"2020-03-01", "2017-04-01", "2013-05-01"};
  for (int c = 0; c < 3; ++c) {
    persons.push_back(with_scd(person(numbered("C", c), births[c]), scd_dates[c]));
    CohortPerson unborn = person(numbered("X", c), births[c]);
    unborn.birth_date.reset();
    persons.push_back(unborn);
    for (int k = 0; k < 3; ++k) persons.push_back(person(numbered("K", 10 * c + k), births[c]));
  }
  return persons;
}

TEST(MatchingSubjectsTest, SharedSubjectsGiveTheFlowsPairs) {
  const std::vector<CohortPerson> persons = cohort_of_ages();
  RunConfig config;
  config.match_ratios = {2, 1};
  MatchingSubjects subjects(persons, config, 5);
  // Maximum ages rise, fall, drop below zero and return to 5, so each setting must fully replace
  // the one before.
  for (const int32_t max_age : {5, 17, 10, -1, 5}) {
    SCOPED_TRACE(max_age);
    subjects.set_max_age(persons, config, max_age);
    const MatchingFlowOutput shared = match_subjects(subjects, config);
    EXPECT_EQ(pair_texts(shared), pair_texts(run_matching_flow(persons, config, max_age)));
    EXPECT_EQ(id_texts(shared.matched_case_ids),
              id_texts(run_matching_flow(persons, config, max_age).matched_case_ids));
    // match_subjects gives only pairs and matched ids; the QC and balance rows come from
    // run_matching_flow.
    EXPECT_TRUE(shared.qc_rows.empty() && shared.balance_rows.empty());
  }
  subjects.set_max_age(persons, config, 17);
  EXPECT_EQ(match_subjects(subjects, config).matched_case_ids.size(), 3u);
  RunConfig narrow = config;
  narrow.match_ratios = {1};
  // The same subjects rematched under a zero caliper and one control per case must agree with a
  // fresh run under those settings.
  narrow.match_caliper_days = 0;
  EXPECT_EQ(pair_texts(match_subjects(subjects, narrow)),
            pair_texts(run_matching_flow(persons, narrow, 17)));
}

// Persons spread over several of the blocks the subjects are built in, some without a
// birth date, so each block's subjects start where the persons before it leave off.
std::vector<CohortPerson> cohort_over_blocks() {
  std::vector<CohortPerson> persons;
  const char* const births[] = {"2005-02-01", "2005-02-20", "2008-06-15", "2011-09-30"};
  const char* const sexes[] = {"female", "male", "unknown"};
  for (int i = 0; i < 10000; ++i) {
    CohortPerson p = person(numbered("P", i), births[i % 4], sexes[i % 3], numbered("m", i % 5));
    // Every 97th person from the first is a case, every 7th from the 4th lacks a birth date, and
    // persons 0 and 11, 22 and 33 and so on share a family id.
    if (i % 97 == 0) p = with_scd(std::move(p), "2014-03-01");
    if (i % 7 == 3) p.birth_date.reset();
    if (i % 11 == 0) p.family_id = numbered("F", i / 22);
    persons.push_back(std::move(p));
  }
  return persons;
}

TEST(MatchingSubjectsTest, SubjectsBuiltSideBySideAreTheSameInTheSameOrder) {
  const std::vector<CohortPerson> persons = cohort_over_blocks();
  RunConfig config;
  brindel::WorkerPool pool(4);
  const MatchingSubjects alone(persons, config, 5);
  // The pooled build must equal the single-threaded one element by element, in the same order.
  const MatchingSubjects side_by_side(persons, config, 5, pool);
  const auto& a = alone.subjects();
  const auto& b = side_by_side.subjects();
  ASSERT_EQ(a.size(), 10000u - 1429u);  // every 7th person from the 4th has no birth date
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].subject.id);
    EXPECT_EQ(b[i].subject.id, a[i].subject.id);
    EXPECT_EQ(b[i].subject.birth_date, a[i].subject.birth_date);
    EXPECT_EQ(b[i].event_date, a[i].event_date);
    EXPECT_EQ(b[i].subject.gender, a[i].subject.gender);
    EXPECT_EQ(b[i].subject.unique_key, a[i].subject.unique_key);
    ASSERT_NE(b[i].subject.attributes.find("municipality"), nullptr);
    EXPECT_EQ(*b[i].subject.attributes.find("municipality"),
              *a[i].subject.attributes.find("municipality"));
    EXPECT_EQ(*b[i].subject.attributes.find("sex"), *a[i].subject.attributes.find("sex"));
  }
  // Pairs, strata and balance after matching must also come out the same with the pool.
  const MatchingFlowOutput one = run_matching_flow(persons, config, 5);
  const MatchingFlowOutput many = run_matching_flow(persons, config, 5, pool);
  ASSERT_FALSE(one.pairs.empty());
  EXPECT_EQ(pair_texts(many), pair_texts(one));
  EXPECT_EQ(strata_keys(many), strata_keys(one));
  ASSERT_EQ(many.balance_rows.size(), one.balance_rows.size());
  for (size_t i = 0; i < one.balance_rows.size(); ++i) {
    EXPECT_EQ(many.balance_rows[i].smd_after, one.balance_rows[i].smd_after);
  }
}

}  // namespace
}  // namespace tolvane
