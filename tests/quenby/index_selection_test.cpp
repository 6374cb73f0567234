#include <gtest/gtest.h>

#include <limits>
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
  EXPECT_EQ(day_number(date("1970-01-01")), 719163);
}

TEST(BirthDateIndexTest, WindowIsSortedByDayWithTiesInSubjectOrder) {
  // More than a small-sort's worth of entries, arriving out of order with many equal days.
  std::vector<RoleTransitionSubject> subjects;
  const char* births[] = {"2010-01-05", "2010-01-03", "2010-01-05", "2010-01-01", "2010-01-03"};
  for (int round = 0; round < 6; ++round) {
    for (const char* birth : births) subjects.push_back(person("s", birth));
  }
  subjects.push_back(person("other", "2010-01-03", std::nullopt, "b"));
  const StrataTable strata(subjects, {"group"});
  const BirthDateIndex index(subjects, &strata);

  std::vector<size_t> window;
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
  candidates_in_window(index, strata.stratum_of(0), date("2010-01-02"), 0, window);
  EXPECT_TRUE(window.empty());
}

TEST(BirthDateIndexTest, HugeCaliperSaturatesInsteadOfOverflowing) {
  const std::vector<RoleTransitionSubject> subjects{person("a", "-200000-01-01"),
                                                    person("b", "200000-01-01")};
  const BirthDateIndex index(subjects, nullptr);
  std::vector<size_t> window;
  candidates_in_window(index, 0, date("200000-01-01"), std::numeric_limits<int32_t>::max(), window);
  EXPECT_EQ(window, (std::vector<size_t>{0, 1}));
}

TEST(SelectionTest, DrawsSwapTheLastCandidateIntoTheGap) {
  // Seed 42 gives the indices 0, 2, 0 for urns of 6, 5 and 4 candidates.
  std::vector<size_t> candidates{10, 11, 12, 13, 14, 15};
  brindel::SeededRng rng(42);
  EXPECT_EQ(draw_controls(candidates, 3, rng), (std::vector<size_t>{10, 12, 15}));
  EXPECT_EQ(candidates, (std::vector<size_t>{13, 11, 14}));
  EXPECT_EQ(draw_controls(candidates, 5, rng).size(), 3u);
  EXPECT_TRUE(candidates.empty());
}

}  // namespace
}  // namespace quenby
