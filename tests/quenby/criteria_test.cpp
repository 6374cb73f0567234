/*
 * Tests each matching criterion through check(case, candidate, context), where true means the
 * candidate passes. Checker packs a MatchingConfig, the used control indices and the used unique
 * keys into a CriterionContext for one candidate index, with no precomputed stratum keys. builtin
 * looks a criterion up by name among builtin_criteria. The criteria that are not built in, gender
 * and parent dates, are built directly with their settings.
 */
#include "quenby/src/matching/criteria.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenby/src/matching/unique_key.hpp"
#include "subject_fixture.hpp"

namespace quenby {
namespace {

using fixture::date;
using fixture::subject;

// Throws when no built-in criterion has that name, so a misspelt name fails the test instead of
// checking nothing.
const MatchCriterion& builtin(std::string_view name) {
  for (const MatchCriterion* c : builtin_criteria()) {
    if (c->name() == name) return *c;
  }
  throw std::runtime_error("no criterion " + std::string(name));
}

struct Checker {
  MatchingConfig config;
  UsedControls used{8};
  UsedKeys keys;

  bool operator()(const MatchCriterion& criterion, const MatchSubject& a, const MatchSubject& b,
                  size_t candidate_index = 1) const {
    // The last two fields are the case and candidate stratum keys. Leaving them null makes the
    // strata criterion read the attributes itself.
    const CriterionContext context{config, used, keys, candidate_index, nullptr, nullptr};
    return criterion.check(a, b, context);
  }
};

TEST(CriteriaTest, BuiltinsAreAskedInFixedOrder) {
  std::vector<std::string_view> names;
  for (const MatchCriterion* c : builtin_criteria()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"used_control_replacement_disabled", "self_match",
                                                  "strata_mismatch", "unique_key_reused",
                                                  "date_caliper"}));
}

// The window counts days inclusively. From 2010-03-01, both 2010-04-01 and 2010-01-29 are exactly
// 31 days away, while 2010-04-02 is 32.
TEST(CriteriaTest, DateCaliperIncludesItsBound) {
  struct Case {
    int32_t window;
    const char* candidate_birth;
    bool passes;
  };
  const Case cases[] = {
      {0, "2010-03-01", true},  {0, "2010-03-02", false}, {0, "2010-02-28", false},
      {31, "2010-04-01", true}, {31, "2010-01-29", true}, {31, "2010-04-02", false},
  };
  Checker check;
  for (const Case& c : cases) {
    check.config.birth_date_window_days = c.window;
    EXPECT_EQ(
        check(builtin("date_caliper"), subject("a", "2010-03-01"), subject("b", c.candidate_birth)),
        c.passes)
        << c.window << " " << c.candidate_birth;
  }
}

TEST(CriteriaTest, SelfMatchComparesIdsOnly) {
  Checker check;
  // The same id fails whatever the birth dates are.
  EXPECT_FALSE(
      check(builtin("self_match"), subject("p1", "2010-01-01"), subject("p1", "1990-05-05")));
  // p10 differs from p1, so a shared prefix is not a match.
  EXPECT_TRUE(
      check(builtin("self_match"), subject("p1", "2010-01-01"), subject("p10", "2010-01-01")));
}

TEST(CriteriaTest, UsedControlRefusedOnlyWithoutReplacement) {
  Checker check;
  // Candidate index 3 is marked used. It is refused only while replacement is off, and unused
  // index 4 passes either way.
  check.used.insert(3);
  const auto a = subject("a", "2010-01-01");
  const auto b = subject("b", "2010-01-01");
  EXPECT_FALSE(check(builtin("used_control_replacement_disabled"), a, b, 3));
  EXPECT_TRUE(check(builtin("used_control_replacement_disabled"), a, b, 4));
  check.config.allow_replacement = true;
  EXPECT_TRUE(check(builtin("used_control_replacement_disabled"), a, b, 3));
}

TEST(CriteriaTest, StrataTreatMissingAttributeAsItsOwnValue) {
  Checker check;
  check.config.strata_columns = {"sex", "town"};
  auto with = [](const char* id, std::optional<const char*> sex, const char* town) {
    MatchSubject s = subject(id, "2010-01-01");
    if (sex) s.attributes.set("sex", *sex);
    s.attributes.set("town", town);
    return s;
  };
  const MatchCriterion& strata = builtin("strata_mismatch");
  // Two absent sexes count as equal, but absent against "f" counts as different.
  EXPECT_TRUE(check(strata, with("a", std::nullopt, "x"), with("b", std::nullopt, "x")));
  EXPECT_FALSE(check(strata, with("a", std::nullopt, "x"), with("b", std::nullopt, "y")));
  EXPECT_FALSE(check(strata, with("a", std::nullopt, "x"), with("b", "f", "x")));
  EXPECT_TRUE(check(strata, with("a", "f", "x"), with("b", "f", "x")));

  // Keys given in the context decide without looking at the attributes again.
  const MatchSubject a = with("a", "f", "x");
  const MatchSubject b = with("b", "m", "x");
  const StratumKey key_a = stratum_key(a, check.config.strata_columns);
  const StratumKey key_b = stratum_key(b, check.config.strata_columns);
  const CriterionContext context{check.config, check.used, check.keys, 1, &key_a, &key_b};
  EXPECT_FALSE(strata.check(a, b, context));
  // same_stratum_key compares the keys' values, so a different subject with the same sex and town
  // gives an equal key.
  EXPECT_TRUE(
      same_stratum_key(key_a, stratum_key(with("c", "f", "x"), check.config.strata_columns)));
  // With no strata columns, every pair passes, even "f" against "m".
  check.config.strata_columns.clear();
  EXPECT_TRUE(check(strata, a, b));
}

TEST(CriteriaTest, UniqueKeyFallsBackToSubjectKey) {
  MatchingConfig config;
  MatchSubject s = subject("a", "2010-01-01");
  s.unique_key = "family-1";
  // Without a configured column, the subject's own unique_key is used. With a column configured,
  // its attribute wins when present and the unique_key is the fallback. With neither, there is no
  // key.
  EXPECT_EQ(control_unique_key(s, config), "family-1");
  config.unique_key_column = "household";
  EXPECT_EQ(control_unique_key(s, config), "family-1");  // attribute missing
  s.attributes.set("household", "h7");
  EXPECT_EQ(control_unique_key(s, config), "h7");
  s.unique_key.reset();
  s.attributes = {};
  EXPECT_EQ(control_unique_key(s, config), std::nullopt);
}

TEST(CriteriaTest, UniqueKeyReusedOnlyWhenColumnConfigured) {
  Checker check;
  check.keys.insert("family-1");
  MatchSubject candidate = subject("b", "2010-01-01");
  candidate.unique_key = "family-1";
  const MatchSubject case_subject = subject("a", "2010-01-01");
  const MatchCriterion& unique = builtin("unique_key_reused");
  // family-1 is already used, yet the candidate passes because no unique_key_column is configured.
  EXPECT_TRUE(check(unique, case_subject, candidate));
  check.config.unique_key_column = "household";
  // Once a column is set, the missing household attribute falls back to the reused family-1 and
  // the candidate is refused.
  EXPECT_FALSE(check(unique, case_subject, candidate));
  candidate.unique_key.reset();
  // A candidate with no key at all passes.
  EXPECT_TRUE(check(unique, case_subject, candidate));
}

TEST(CriteriaTest, GenderCriterion) {
  struct Case {
    bool required;
    std::optional<std::string> a;
    std::optional<std::string> b;
    bool passes;
  };
  // When gender is required, a gender on only one side fails, no gender on both sides passes, and
  // unequal genders fail. When it is not required, anything passes.
  const Case cases[] = {
      {true, "U", std::nullopt, false},
      {true, std::nullopt, "U", false},
      {true, std::nullopt, std::nullopt, true},
      {true, "M", "M", true},
      {true, "M", "F", false},
      {false, "M", "F", true},
  };
  Checker check;
  for (const Case& c : cases) {
    MatchSubject a = subject("a", "2010-01-01");
    MatchSubject b = subject("b", "2010-01-01");
    a.gender = c.a;
    b.gender = c.b;
    const GenderCriterion gender(c.required);
    EXPECT_EQ(gender.name(), "gender_mismatch");
    EXPECT_EQ(check(gender, a, b), c.passes)
        << c.required << c.a.value_or("-") << c.b.value_or("-");
  }
}

TEST(CriteriaTest, ParentDateModesAndStrictness) {
  // First parents 10 days apart, second parents 401 days apart, window 365.
  MatchSubject a = subject("a", "2010-01-01");
  MatchSubject b = subject("b", "2010-01-01");
  a.first_parent_birth_date = date("1980-01-01");
  b.first_parent_birth_date = date("1980-01-11");
  a.second_parent_birth_date = date("1980-01-01");
  // 1980 has 366 days, so 1980-01-01 to 1981-02-05 is 366 + 35 = 401 days.
  b.second_parent_birth_date = date("1981-02-05");
  const MatchSubject bare_a = subject("c", "2010-01-01");
  const MatchSubject bare_b = subject("d", "2010-01-01");
  struct Case {
    uint8_t mode;
    bool strict;
    bool passes_dated;
    bool passes_bare;
  };
  // Mode 0 passes everything. Mode 2 passes the dated pair, whose first parents are 10 days apart.
  // Modes 1, 3 and 255 reject it, so each of them looks at the 401-day gap. Missing dates fail
  // only when strict.
  const Case cases[] = {
      {0, true, true, true},     {2, false, true, true},  {2, true, true, false},
      {1, false, false, true},   {3, false, false, true}, {255, false, false, true},
      {255, true, false, false},
  };
  Checker check;
  for (const Case& c : cases) {
    const ParentDateCriterion parents(365, c.mode, c.strict);
    EXPECT_EQ(parents.name(), "parent_date_mismatch");
    EXPECT_EQ(check(parents, a, b), c.passes_dated) << int(c.mode) << c.strict;
    EXPECT_EQ(check(parents, bare_a, bare_b), c.passes_bare) << int(c.mode) << c.strict;
  }
  // The same mode 1 passes with a 401-day window, so the parent window includes its bound.
  EXPECT_TRUE(check(ParentDateCriterion(401, 1, true), a, b));
}

}  // namespace
}  // namespace quenby
