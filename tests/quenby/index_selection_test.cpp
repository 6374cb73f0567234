/*
 * Tests the pieces of candidate lookup. day_number counts days from year one. StrataTable numbers
 * each subject's stratum and keeps its key. BirthDateIndex, built from the subjects and an
 * optional StrataTable, lets candidates_in_window fill a vector with the indices in one stratum
 * born within a caliper of a date. draw_controls takes random candidates out of a vector.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quenby/src/matching/index.hpp"
#include "quenby/src/matching/selection.hpp"
#include "subject_fixture.hpp"

namespace quenby {
namespace {

using fixture::date;
using fixture::person;

TEST(BirthDateIndexTest, DayNumberStartsAtYearOne) {
  EXPECT_EQ(day_number(date("0001-01-01")), 1);
  EXPECT_EQ(day_number(date("0001-12-31")), 365);
  // Subtracting 719163 from a day number therefore gives days since 1970-01-01.
  EXPECT_EQ(day_number(date("1970-01-01")), 719163);
}

TEST(BirthDateIndexTest, WindowIsSortedByDayWithTiesInSubjectOrder) {
  // More than a small-sort's worth of entries, arriving out of order with many equal days.
  std::vector<RoleTransitionSubject> subjects;
  // Six rounds of these five dates give 30 subjects, indices 0 to 29, in one stratum.
  const char* births[] = {"2010-01-05", "2010-01-03", "2010-01-05", "2010-01-01", "2010-01-03"};
  for (int round = 0; round < 6; ++round) {
    for (const char* birth : births) subjects.push_back(person("s", birth));
  }
  // Index 30 is born on a day inside the window but lies in another stratum, so it must not appear
  // in stratum 0's window.
  subjects.push_back(person("other", "2010-01-03", std::nullopt, "b"));
  const StrataTable strata(subjects, {"group"});
  const BirthDateIndex index(subjects, &strata);

  std::vector<size_t> window;
  // A caliper of 1 around 2010-01-04 covers the 3rd and the 5th. The expected list holds every
  // subject born on the 3rd in input order, then every subject born on the 5th.
  candidates_in_window(index, strata.stratum_of(0), date("2010-01-04"), 1, window);
  std::vector<size_t> expected;
  for (const char* day : {"2010-01-03", "2010-01-05"}) {
    for (size_t i = 0; i + 1 < subjects.size(); ++i) {
      if (subjects[i].subject.birth_date == date(day)) expected.push_back(i);
    }
  }
  EXPECT_EQ(window, expected);

  candidates_in_window(index, strata.stratum_of(30), date("2010-01-04"), 1, window);
  EXPECT_EQ(window, (std::vector<size_t>{30}));
  // Nobody is born on 2010-01-02, and the earlier contents are gone, so the call replaces the
  // vector rather than appending to it.
  candidates_in_window(index, strata.stratum_of(0), date("2010-01-02"), 0, window);
  EXPECT_TRUE(window.empty());
}

// More strata than a scanned list holds; an absent attribute is its own value, unlike an
// empty text; equal texts of different subjects are one stratum.
TEST(StrataTableTest, NumbersKeysByTheirTextsInOrderOfFirstAppearance) {
  const std::vector<std::optional<std::string>> groups = {"", "g1", "g2", "g3", "g4", std::nullopt};
  const std::vector<std::optional<std::string>> sexes = {"f", "m", std::nullopt};
  std::vector<RoleTransitionSubject> subjects;
  std::map<std::pair<std::optional<std::string>, std::optional<std::string>>, size_t> reference;
  std::vector<size_t> expected;
  for (size_t i = 0; i < 90; ++i) {
    // Because 7 mod 6 is 1, the group cycles through all six values within each block of six
    // subjects. The sex changes once per block, giving 6 × 3 = 18 strata.
    const auto& group = groups[(i * 7) % groups.size()];
    const auto& sex = sexes[(i / 6) % sexes.size()];
    RoleTransitionSubject s{fixture::subject("s" + std::to_string(i), "2010-01-01"), std::nullopt};
    if (group) s.subject.attributes.set("group", *group);
    if (sex) s.subject.attributes.set("sex", *sex);
    subjects.push_back(std::move(s));
    // Each new (group, sex) pair gets the next number, which is the first-appearance numbering the
    // table must reproduce.
    expected.push_back(reference.try_emplace({group, sex}, reference.size()).first->second);
  }
  const StrataTable strata(subjects, {"group", "sex"});
  ASSERT_EQ(strata.stratum_count(), reference.size());
  ASSERT_GT(strata.stratum_count(), 8u);
  for (size_t i = 0; i < subjects.size(); ++i) {
    ASSERT_EQ(strata.stratum_of(i), expected[i]) << i;
    const StratumKey& key = strata.key_of(i);
    ASSERT_EQ(key.size(), 2u);
    // A key entry is empty for an absent attribute and holds the text otherwise, including the
    // empty text.
    EXPECT_EQ(key[0] ? std::optional(*key[0]) : std::nullopt, groups[(i * 7) % groups.size()]);
    EXPECT_EQ(key[1] ? std::optional(*key[1]) : std::nullopt, sexes[(i / 6) % sexes.size()]);
  }
}

TEST(BirthDateIndexTest, HugeCaliperSaturatesInsteadOfOverflowing) {
  const std::vector<RoleTransitionSubject> subjects{person("a", "-200000-01-01"),
                                                    person("b", "200000-01-01")};
  // Without a strata table, every subject is in stratum 0.
  const BirthDateIndex index(subjects, nullptr);
  std::vector<size_t> window;
  // Births 400,000 years apart with the largest int32 caliper still yield both subjects.
  candidates_in_window(index, 0, date("200000-01-01"), std::numeric_limits<int32_t>::max(), window);
  EXPECT_EQ(window, (std::vector<size_t>{0, 1}));
}

TEST(SelectionTest, DrawsSwapTheLastCandidateIntoTheGap) {
  // Seed 42 gives the indices 0, 2, 0 for urns of 6, 5 and 4 candidates.
  std::vector<size_t> candidates{10, 11, 12, 13, 14, 15};
  brindel::SeededRng rng(42);
  // Drawing index 0 takes 10 and moves 15 into its place, index 2 then takes 12 and moves 14 in,
  // and index 0 takes 15 and moves 13 in, which leaves {13, 11, 14}.
  EXPECT_EQ(draw_controls(candidates, 3, rng), (std::vector<size_t>{10, 12, 15}));
  EXPECT_EQ(candidates, (std::vector<size_t>{13, 11, 14}));
  // Asking for more than remain returns all three and empties the vector.
  EXPECT_EQ(draw_controls(candidates, 5, rng).size(), 3u);
  EXPECT_TRUE(candidates.empty());
}

}  // namespace
}  // namespace quenby
