/*
 * Tests match_with_role_transition end to end, plus eligible_case_indices and
 * effective_match_ratios. A subject from fixture::person is a case when given an event date. A
 * subject whose event comes strictly later may still serve as a control for an earlier case.
 * Matcher holds settings that each test changes before running. Results are read through the
 * pairs, the counts and the rejection tallies keyed by criterion name.
 */
#include "quenby/src/role_transition/algorithm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "subject_fixture.hpp"

namespace quenby {
namespace {

using fixture::date;
using fixture::person;

using Counts = std::map<std::string, uint64_t, std::less<>>;

// The default config stratifies on group, and the default options try ratios 4, 3 and 2.
struct Matcher {
  MatchingConfig config{{"group"}, std::nullopt, 1, 31, false};
  RoleTransitionOptions options{{4, 3, 2}, 365, 0, false, false, 18};

  MatchResult operator()(const std::vector<RoleTransitionSubject>& subjects,
                         uint64_t seed = 42) const {
    return match_with_role_transition(subjects, config, options, seed);
  }
};

std::string numbered(const char* prefix, size_t i) {
  std::string id(prefix);
  id += std::to_string(i);
  return id;
}

// The ids are sorted so comparisons do not depend on draw order.
std::vector<std::string> controls_of(const MatchResult& result, const std::string& case_id) {
  std::vector<std::string> ids;
  for (const MatchPair& p : result.pairs) {
    if (p.case_id == case_id) ids.push_back(p.control_id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// One case and `candidates` possible controls born the same day.
std::vector<RoleTransitionSubject> case_with_candidates(size_t candidates) {
  std::vector<RoleTransitionSubject> subjects{person("case", "2010-01-01", "2015-01-01")};
  for (size_t i = 0; i < candidates; ++i) {
    subjects.push_back(person(numbered("n", i), "2010-01-01"));
  }
  return subjects;
}

TEST(RoleTransitionTest, TakesLargestRatioTheCandidatesFill) {
  struct Case {
    std::vector<uint64_t> ratios;
    size_t candidates;
    size_t pairs;
    uint64_t without;
    uint64_t too_few;
  };
  // With 6 candidates the largest ratio caps the pairs at 4, and with 1 candidate the smallest
  // ratio 2 is too many. The order and repeats in {2, 4, 4, 3} do not matter. {0, 0} leaves no
  // ratio, so the case counts as having too few candidates.
  const Case cases[] = {
      {{4, 3, 2}, 0, 0, 1, 0}, {{4, 3, 2}, 1, 0, 0, 1}, {{4, 3, 2}, 2, 2, 0, 0},
      {{4, 3, 2}, 3, 3, 0, 0}, {{4, 3, 2}, 6, 4, 0, 0}, {{2, 4, 4, 3}, 3, 3, 0, 0},
      {{0, 0}, 3, 0, 0, 1},    {{}, 3, 1, 0, 0},  // empty list: the config's ratio 1
  };
  for (const Case& c : cases) {
    Matcher run;
    run.options.match_ratios = c.ratios;
    const MatchResult result = run(case_with_candidates(c.candidates));
    SCOPED_TRACE(::testing::PrintToString(c.ratios) + " with " + std::to_string(c.candidates));
    EXPECT_EQ(result.pairs.size(), c.pairs);
    EXPECT_EQ(result.diagnostics.cases_without_candidates, c.without);
    EXPECT_EQ(result.diagnostics.cases_with_too_few_candidates, c.too_few);
    EXPECT_EQ(result.matched_cases, c.pairs > 0 ? 1u : 0u);
    EXPECT_EQ(result.unmatched_cases, c.pairs > 0 ? 0u : 1u);
    // With no matched case, the mean is 0.
    EXPECT_EQ(result.mean_controls_per_matched_case, static_cast<double>(c.pairs));
    EXPECT_EQ(result.controls_used, c.pairs);
  }
}

TEST(RoleTransitionTest, EventsDecideWhoMayBeAControl) {
  // c1 and c2 have their event on one day; f later; n never.
  const std::vector<RoleTransitionSubject> subjects{
      person("c2", "2010-01-01", "2015-01-01"), person("c1", "2010-01-05", "2015-01-01"),
      person("f", "2010-01-10", "2016-06-01"), person("n", "2010-01-20")};
  Matcher run;
  run.options.match_ratios = {3, 2, 1};
  const MatchResult result = run(subjects);

  // c1 goes first (id order): its own entry and c2 are dropped; the future case f is a control.
  ASSERT_EQ(result.pairs.size(), 2u);
  EXPECT_EQ(result.pairs[0].case_id, "c1");
  EXPECT_EQ(controls_of(result, "c1"), (std::vector<std::string>{"f", "n"}));
  // c2 then finds only used controls and f finds none either; f was still a case.
  EXPECT_EQ(result.diagnostics.eligible_cases, 3u);
  EXPECT_EQ(result.diagnostics.cases_without_candidates, 2u);
  EXPECT_EQ(result.controls_used, 2u);
  EXPECT_EQ(result.unmatched_cases, 2u);
  // c1 rejects itself and c2, c2 rejects itself and c1, and f rejects itself, c1 and c2, which
  // makes 7 event filters. The 3 used-control refusals are f and n for c2, and n for f.
  EXPECT_EQ(result.diagnostics.rejection_counts,
            (Counts{{"additional_filter", 7}, {"used_control_replacement_disabled", 3}}));
}

TEST(RoleTransitionTest, ReplacementLetsOneControlServeSeveralCases) {
  const std::vector<RoleTransitionSubject> subjects{person("a", "2010-01-01", "2015-01-01"),
                                                    person("b", "2010-01-02", "2015-01-01"),
                                                    person("n", "2010-01-03")};
  Matcher run;
  run.options.match_ratios = {1};
  run.config.allow_replacement = true;
  const MatchResult result = run(subjects);
  // a comes first by id, and b's equal event day keeps each case from controlling the other. n
  // serves both.
  EXPECT_EQ(result.pairs, (std::vector<MatchPair>{{"a", "n"}, {"b", "n"}}));
  // With replacement on, controls_used stays 0 even though n serves twice.
  EXPECT_EQ(result.controls_used, 0u);
  EXPECT_FALSE(result.diagnostics.rejection_counts.contains("used_control_replacement_disabled"));
}

TEST(RoleTransitionTest, WindowHoldsOnlyTheCaseStratumWithinTheCaliper) {
  const std::vector<RoleTransitionSubject> subjects{
      person("case", "2010-03-01", "2015-01-01"), person("same_day", "2010-03-01"),
      person("next_day", "2010-03-02"), person("other_group", "2010-03-01", std::nullopt, "b")};
  Matcher run;
  run.options.match_ratios = {3, 2, 1};
  run.config.birth_date_window_days = 0;
  // A window of 0 keeps only the same birth day, and 1 adds the next day. Clearing the strata lets
  // other_group in, filling ratio 3.
  EXPECT_EQ(controls_of(run(subjects), "case"), (std::vector<std::string>{"same_day"}));
  run.config.birth_date_window_days = 1;
  EXPECT_EQ(controls_of(run(subjects), "case"), (std::vector<std::string>{"next_day", "same_day"}));
  run.config.strata_columns.clear();
  EXPECT_EQ(controls_of(run(subjects), "case").size(), 3u);
}

TEST(RoleTransitionTest, CasesRunInEventThenIdOrder) {
  std::vector<RoleTransitionSubject> subjects{
      person("b", "2010-01-01", "2015-01-01"), person("a1", "2010-01-01", "2015-01-01"),
      person("a", "2010-01-01", "2015-01-01"), person("c", "2010-01-01", "2014-12-31")};
  for (int i = 0; i < 6; ++i) subjects.push_back(person(numbered("n", i), "2010-01-01"));
  Matcher run;
  run.options.match_ratios = {1};
  std::vector<std::string> order;
  for (const MatchPair& p : run(subjects).pairs) order.push_back(p.case_id);
  // c's event is a day earlier, so it runs first. Equal events then go by id text, where "a" sorts
  // before "a1", and "a1" before "b".
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "a1", "b"}));
}

TEST(RoleTransitionTest, UniqueKeyColumnBlocksTheWholeGroup) {
  std::vector<RoleTransitionSubject> subjects{
      person("a", "2010-01-01", "2015-01-01"), person("b", "2010-01-01", "2015-01-01"),
      person("s1", "2010-01-01"), person("s2", "2010-01-01")};
  subjects[2].subject.unique_key = "family";
  subjects[3].subject.unique_key = "family";
  Matcher run;
  run.options.match_ratios = {1};
  // Without a column the siblings are separate controls, so each case gets one.
  EXPECT_EQ(run(subjects).pairs.size(), 2u);  // no column: siblings are separate controls

  run.config.unique_key_column = "household";  // missing attribute: falls back to unique_key
  const MatchResult result = run(subjects);
  // With the fallback key, the first case takes one sibling and the second case is refused the
  // other once, so it ends with no control.
  EXPECT_EQ(result.pairs.size(), 1u);
  EXPECT_EQ(result.diagnostics.rejection_counts.at("unique_key_reused"), 1u);
}

TEST(RoleTransitionTest, ExtraCriteriaAreAskedAfterBuiltins) {
  std::vector<RoleTransitionSubject> subjects{person("a", "2010-01-01", "2015-01-01"),
                                              person("b", "2010-01-01", "2015-01-01"),
                                              person("m", "2010-01-01"), person("p", "2010-01-01")};
  subjects[0].subject.gender = "F";
  subjects[1].subject.gender = "F";
  subjects[2].subject.gender = "M";
  subjects[3].subject.gender = "F";
  subjects[3].subject.first_parent_birth_date = date("1980-01-01");
  Matcher run;
  run.options.match_ratios = {1};
  run.options.require_same_gender = true;
  run.options.parent_date_mode = 2;
  run.options.strict_parent_dates = true;
  // p passes gender, so it reaches the parent check. In strict mode 2, the cases' missing parent
  // dates reject it. Each rejected candidate is tallied under one key only.
  const MatchResult result = run(subjects);
  EXPECT_TRUE(result.pairs.empty());
  // Per case: both cases by their event, m by gender, p by its parent date.
  EXPECT_EQ(
      result.diagnostics.rejection_counts,
      (Counts{{"additional_filter", 4}, {"gender_mismatch", 2}, {"parent_date_mismatch", 2}}));
}

TEST(RoleTransitionTest, RefusedSettingsGiveOneKeyAndNoDraws) {
  struct Case {
    int32_t window;
    uint64_t ratio;
    int32_t parent_window;
    const char* key;
  };
  // Each row breaks several settings, yet only one key is recorded. A negative window is reported
  // over a zero ratio, and a negative parent window over both.
  const Case cases[] = {
      {-1, 0, 365, "invalid_criteria:NegativeBirthDateWindow"},
      {31, 0, 365, "invalid_criteria:ZeroMatchRatio"},
      {-1, 0, -1, "invalid_compat_options:negative_parent_birth_date_window"},
  };
  const auto subjects = case_with_candidates(3);
  for (const Case& c : cases) {
    Matcher run;
    run.config.birth_date_window_days = c.window;
    run.config.match_ratio = c.ratio;
    run.options.parent_birth_date_window_days = c.parent_window;
    const MatchResult result = run(subjects);
    EXPECT_TRUE(result.pairs.empty());
    EXPECT_EQ(result.unmatched_cases, 4u);
    EXPECT_EQ(result.diagnostics.eligible_cases, 4u);
    EXPECT_EQ(result.matched_cases + result.controls_used + result.diagnostics.pairs, 0u);
    EXPECT_EQ(result.diagnostics.rejection_counts, (Counts{{c.key, 1}}));
  }
}

TEST(RoleTransitionTest, NoCasesGivesEmptyCounts) {
  std::vector<RoleTransitionSubject> subjects = case_with_candidates(3);
  subjects[0].event_date.reset();
  // Without any event there are no cases, so every count is zero, the mean is 0 and there are no
  // rejection tallies.
  const MatchResult none = Matcher{}(subjects);
  EXPECT_TRUE(none.pairs.empty());
  EXPECT_EQ(none.diagnostics.eligible_cases, 0u);
  EXPECT_EQ(none.unmatched_cases, 0u);
  EXPECT_EQ(none.mean_controls_per_matched_case, 0.0);
  EXPECT_TRUE(none.diagnostics.rejection_counts.empty());
}

TEST(RoleTransitionTest, AgeLimitUsesClampedMonthAddition) {
  struct Case {
    const char* birth;
    const char* event;
    uint8_t max_age;
    bool is_case;
  };
  // The age limit is birth plus the maximum years, clamped to February 28 for a February 29 birth,
  // and an event on that day is not a case. The same holds for 2015-06-15 after a 2010-06-15
  // birth. With maximum age 0, even an event on the birth day is not a case.
  const Case cases[] = {
      {"2020-02-29", "2021-02-27", 1, true},  {"2020-02-29", "2021-02-28", 1, false},
      {"2010-06-15", "2015-06-14", 5, true},  {"2010-06-15", "2015-06-15", 5, false},
      {"2010-06-15", "2010-06-15", 0, false}, {"262142-06-01", "262142-07-01", 1, false},
  };
  for (const Case& c : cases) {
    const std::vector<RoleTransitionSubject> subjects{person("x", c.birth, c.event)};
    EXPECT_EQ(eligible_case_indices(subjects, c.max_age).size(), c.is_case ? 1u : 0u)
        << c.birth << " " << c.event << " " << int(c.max_age);
  }
}

TEST(RoleTransitionTest, EffectiveRatiosDropZerosAndRepeats) {
  MatchingConfig config;
  config.match_ratio = 5;
  // Ratios become distinct nonzero values, largest first. An empty list falls back to the config's
  // match_ratio, but a list of only zeros gives none.
  EXPECT_EQ(effective_match_ratios(config, {2, 0, 4, 2, 3}), (std::vector<uint64_t>{4, 3, 2}));
  EXPECT_EQ(effective_match_ratios(config, {}), (std::vector<uint64_t>{5}));
  EXPECT_TRUE(effective_match_ratios(config, {0, 0}).empty());
}

}  // namespace
}  // namespace quenby
