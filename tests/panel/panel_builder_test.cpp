/*
 * Tests building panel rows, one per member per calendar year inside both the analysis range and
 * the follow-up window. Each row carries a year fraction, an age band and a pointer to the
 * member's cost entry, if any. Rows point into the members and the cost map, so a concept checks
 * at compile time that temporaries are refused. Cases cover window edges, end dates, age bands,
 * cost lookup by the member's own person, and row order. They also cover CombinedPanel's layout of
 * full rows followed by matched rows, and that building with a pool matches building one member at
 * a time.
 */
#include "tolvane/src/panel/panel_builder.hpp"
#include "tolvane/src/panel/combined_panel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

// Rows point into the members and the cost entries they are made from: lasting ones are
// taken, temporaries (const ones too) are refused.
template <class Members, class Costs>
concept AppendsRowsOf = requires(Members&& members, Costs&& costs, std::vector<PanelRow>& rows) {
  // The concept is true only when this call compiles for the given argument value categories.
  append_panel_rows(std::forward<Members>(members), std::vector<int32_t>{2010}, 10, FollowUpMap{},
                    std::forward<Costs>(costs), rows, brindel::caller_only_pool());
};
using Members = std::vector<PopulationMember>;
// Lvalues are accepted. Rvalues, const ones included, are refused for both the members and the
// costs.
static_assert(AppendsRowsOf<const Members&, const WeightedCostMap&>);
static_assert(!AppendsRowsOf<Members, const WeightedCostMap&>);
static_assert(!AppendsRowsOf<const Members, const WeightedCostMap&>);
static_assert(!AppendsRowsOf<const Members&, WeightedCostMap>);

brindel::Date day(const char* text) {
  // Every date written in these cases is valid, so the parse result is dereferenced unchecked.
  return *brindel::Date::parse(text);
}

// Rows point into the members and the cost map, so both are named, never temporaries.
const WeightedCostMap kNoCosts;

// Both ends are inclusive: 2010 to 2020 gives eleven years.
std::vector<int32_t> years_between(int32_t lo, int32_t hi) {
  std::vector<int32_t> years;
  for (int32_t y = lo; y <= hi; ++y) years.push_back(y);
  return years;
}

struct ExpectedRow {
  int32_t year;
  int64_t days_in_follow_up;
};

struct WindowCase {
  const char* what;
  const char* index_date;
  std::optional<const char*> end_date;
  std::vector<int32_t> analysis_years;
  int32_t follow_up_years;
  std::vector<ExpectedRow> rows;
};

TEST(PanelRows, FollowUpWindowAndYearFractions) {
  // The window runs from the index year through index year plus follow-up years minus one, clipped
  // to the lowest and highest analysis year. An index of 2015-07-01 with 10 years stops at 2020,
  // giving 184 days in 2015. An index of 2008 with 10 years ends in 2017. An end date of
  // 2016-06-30 gives 31+29+31+30+31+30 = 182 days. Days are divided by 365, so a leap year gives
  // 366/365. A follow-up length of zero or less gives no rows. The largest int32 length does not
  // wrap and is clipped at 2020.
  const std::vector<WindowCase> cases = {
      {"hi ends follow-up",
       "2015-07-01",
       std::nullopt,
       years_between(2010, 2020),
       10,
       {{2015, 184}, {2016, 366}, {2017, 365}, {2018, 365}, {2019, 365}, {2020, 366}}},
      {"lo starts follow-up",
       "2008-03-15",
       std::nullopt,
       years_between(2010, 2020),
       10,
       {{2010, 365},
        {2011, 365},
        {2012, 366},
        {2013, 365},
        {2014, 365},
        {2015, 365},
        {2016, 366},
        {2017, 365}}},
      {"gap year inside lo..hi",
       "2010-01-01",
       std::nullopt,
       {2012, 2010},
       10,
       {{2010, 365}, {2011, 365}, {2012, 366}}},
      {"end of follow-up",
       "2015-01-01",
       "2016-06-30",
       years_between(2010, 2020),
       10,
       {{2015, 365}, {2016, 182}}},
      {"end on the index day",
       "2015-05-05",
       "2015-05-05",
       years_between(2010, 2020),
       10,
       {{2015, 1}}},
      {"end before index, same year",
       "2015-05-05",
       "2015-02-01",
       years_between(2010, 2020),
       10,
       {}},
      {"end before index year", "2015-05-05", "2013-02-01", years_between(2010, 2020), 10, {}},
      {"one follow-up year", "2012-12-31", std::nullopt, years_between(2010, 2020), 1, {{2012, 1}}},
      {"no follow-up years", "2012-01-01", std::nullopt, years_between(2010, 2020), 0, {}},
      {"negative follow-up years", "2012-01-01", std::nullopt, years_between(2010, 2020), -3, {}},
      {"no analysis years", "2012-01-01", std::nullopt, {}, 10, {}},
      {"index after hi", "2021-01-01", std::nullopt, years_between(2010, 2020), 10, {}},
      {"largest follow-up length",
       "2019-01-01",
       std::nullopt,
       years_between(2010, 2020),
       std::numeric_limits<int32_t>::max(),
       {{2019, 365}, {2020, 366}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    CohortPerson person;
    person.person_id = "p";
    PopulationMember member;
    member.person = &person;
    member.index_date = day(c.index_date);
    FollowUpMap follow_up;
    // Follow-up records are keyed by person id. Only cases with an end date get a record here.
    if (c.end_date) follow_up["p"].end_date = day(*c.end_date);
    const std::vector<PopulationMember> members = {member};
    const auto rows =
        build_panel_rows(members, c.analysis_years, c.follow_up_years, follow_up, kNoCosts);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].year, c.rows[i].year);
      // Exact equality holds because the expected value is formed as days divided by 365.0, just
      // as the fraction is.
      EXPECT_EQ(rows[i].year_fraction, static_cast<double>(c.rows[i].days_in_follow_up) / 365.0)
          << rows[i].year;
      EXPECT_EQ(rows[i].index_year, member.index_date.year());
      EXPECT_EQ(rows[i].years_since_index(), rows[i].year - member.index_date.year());
      EXPECT_EQ(rows[i].member, &members[0]);
    }
  }
}

// A death date alone does not shorten the window. The six rows are 2015 to 2020, as with no record
// at all.
TEST(PanelRows, FollowUpRecordWithoutEndDateChangesNothing) {
  CohortPerson person;
  person.person_id = "p";
  PopulationMember member;
  member.person = &person;
  member.index_date = day("2015-07-01");
  FollowUpMap follow_up;
  follow_up["p"].death_date = day("2016-01-01");
  const std::vector<PopulationMember> members = {member};
  const auto rows = build_panel_rows(members, years_between(2010, 2020), 10, follow_up, kNoCosts);
  EXPECT_EQ(rows.size(), 6u);
}

// The age is the year minus the birth year. Examples: 2015 minus 2010 is 5, giving "0-5"; 2022
// gives 12, giving "12-17". A birth year after the year still falls in "0-5". The extreme birth
// years must not wrap: the earliest gives "18+" and the latest gives "0-5".
TEST(PanelRows, AgeBandIsTheAgeReachedInTheYear) {
  struct Case {
    std::optional<int32_t> birth_year;
    int32_t year;
    const char* band;
  };
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  for (const Case& c :
       {Case{2010, 2015, "0-5"}, Case{2010, 2016, "6-11"}, Case{2010, 2021, "6-11"},
        Case{2010, 2022, "12-17"}, Case{2010, 2027, "12-17"}, Case{2010, 2028, "18+"},
        Case{2012, 2011, "0-5"}, Case{std::nullopt, 2015, "missing"}, Case{kMin, 2015, "18+"},
        Case{kMax, 2015, "0-5"}}) {
    CohortPerson person;
    person.person_id = "p";
    person.birth_year = c.birth_year;
    PopulationMember member;
    member.person = &person;
    member.index_date = *brindel::Date::from_ymd(c.year, 1, 1);
    const std::vector<PopulationMember> members = {member};
    const auto rows = build_panel_rows(members, {c.year}, 1, {}, kNoCosts);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].age_band_label(), c.band) << c.year;
  }
}

// The member is a matched control whose index person is the case. Its costs come from the
// "control" entries, never from the case's 7.0. Year 2011 has no entry, so the cost pointer is
// null and every cost accessor gives 0.
TEST(PanelRows, CostsComeFromTheMembersOwnPersonYear) {
  CohortPerson case_person;
  case_person.person_id = "case";
  CohortPerson control_person;
  control_person.person_id = "control";
  WeightedCostMap costs;
  costs.touch("case", 2010).total_cost = 7.0;
  WeightedPersonYearCost& control_2010 = costs.touch("control", 2010);
  control_2010.lpr_cost = 1.5;
  control_2010.total_cost = 3.0;
  control_2010.total_events = 2.0;
  costs.touch("control", 2012).hospital_drugs_cost = 4.0;

  PopulationMember control;
  control.cohort_type = CohortType::Matched;
  control.person = &control_person;
  control.index_person = &case_person;
  control.index_date = day("2010-01-01");
  const std::vector<PopulationMember> members = {control};
  const auto rows = build_panel_rows(members, {2010, 2012}, 10, {}, costs);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].total_cost(), 3.0);
  EXPECT_EQ(rows[0].lpr_cost(), 1.5);
  EXPECT_EQ(rows[0].total_events(), 2.0);
  EXPECT_EQ(rows[1].year, 2011);
  EXPECT_EQ(rows[1].cost, nullptr);
  EXPECT_EQ(rows[1].total_cost(), 0.0);
  EXPECT_EQ(rows[1].lmdb_volume(), 0.0);
  EXPECT_EQ(rows[2].hospital_drugs_cost(), 4.0);
}

// Rows come grouped by member in population order, not sorted by person or year. Person b appears
// in two members, each with its own rows. The end date for a applies to members[1]: 31 days in
// January plus 28 in February plus 1 day in March 2011 gives 60 days.
TEST(PanelRows, MembersInPopulationOrderEachWithOwnRows) {
  CohortPerson a;
  a.person_id = "a";
  CohortPerson b;
  b.person_id = "b";
  FollowUpMap follow_up;
  follow_up["a"].end_date = day("2011-03-01");
  std::vector<PopulationMember> members(3);
  members[0].person = &b;
  members[0].index_date = day("2012-06-01");
  members[1].person = &a;
  members[1].index_date = day("2010-06-01");
  members[2].person = &b;
  members[2].index_date = day("2011-01-01");
  const auto rows = build_panel_rows(members, years_between(2010, 2013), 2, follow_up, kNoCosts);
  std::vector<std::pair<const PopulationMember*, int32_t>> got;
  for (const PanelRow& r : rows) got.emplace_back(r.member, r.year);
  const std::vector<std::pair<const PopulationMember*, int32_t>> want = {
      {&members[0], 2012}, {&members[0], 2013}, {&members[1], 2010},
      {&members[1], 2011}, {&members[2], 2011}, {&members[2], 2012}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(rows[3].year_fraction, 60.0 / 365.0);
}

// The index day is the last day of the latest supported year. All three rows, including the two
// years past the calendar, get one day, 1/365.
TEST(PanelRows, YearsBeyondTheCalendarFallBackToTheIndexDay) {
  CohortPerson person;
  person.person_id = "p";
  PopulationMember member;
  member.person = &person;
  member.index_date = *brindel::Date::from_ymd(brindel::Date::kMaxYear, 12, 31);
  const int32_t max_year = brindel::Date::kMaxYear;
  const std::vector<PopulationMember> members = {member};
  const auto rows = build_panel_rows(members, {max_year, max_year + 2}, 10, {}, kNoCosts);
  ASSERT_EQ(rows.size(), 3u);
  for (const PanelRow& r : rows) EXPECT_EQ(r.year_fraction, 1.0 / 365.0) << r.year;
}

TEST(PanelRows, EmptyPopulationGivesNoRows) {
  const std::vector<PopulationMember> none;
  EXPECT_TRUE(build_panel_rows(none, years_between(2010, 2020), 10, {}, kNoCosts).empty());
}

// Full members give 3 rows for a (2011 to 2013) and 2 for b (2012 to 2013). The matched b gives 4
// rows (2010 to 2013). matched_rows views the same storage, starting right after the 5 full rows.
// The layout must be the same with 1 worker and with 3.
TEST(CombinedPanel, FullRowsThenMatchedRowsEachStoredOnce) {
  CohortPerson a;
  a.person_id = "a";
  CohortPerson b;
  b.person_id = "b";
  std::vector<PopulationMember> full(2);
  full[0].person = &a;
  full[0].index_date = day("2011-01-01");
  full[1].person = &b;
  full[1].index_date = day("2012-01-01");
  std::vector<PopulationMember> matched(1);
  matched[0].cohort_type = CohortType::Matched;
  matched[0].person = &b;
  matched[0].index_date = day("2010-01-01");
  for (const unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    brindel::WorkerPool pool(workers);
    const CombinedPanel panel(full, matched, years_between(2010, 2013), 10, {}, kNoCosts, pool);
    std::vector<std::pair<const PopulationMember*, int32_t>> got;
    for (const PanelRow& r : panel.rows()) got.emplace_back(r.member, r.year);
    const std::vector<std::pair<const PopulationMember*, int32_t>> want = {
        {&full[0], 2011},    {&full[0], 2012},    {&full[0], 2013},
        {&full[1], 2012},    {&full[1], 2013},    {&matched[0], 2010},
        {&matched[0], 2011}, {&matched[0], 2012}, {&matched[0], 2013}};
    EXPECT_EQ(got, want);
    const std::span<const PanelRow> tail = panel.matched_rows();
    ASSERT_EQ(tail.size(), 4u);
    EXPECT_EQ(tail.data(), panel.rows().data() + 5);
  }
}

// Members over several of the blocks the rows are made in, side by side: each member's rows,
// as it gives them alone, in member order.
TEST(PanelRows, MadeSideBySideInMemberOrder) {
  CohortPerson p;
  p.person_id = "p";
  std::vector<PopulationMember> members(10000);
  for (size_t i = 0; i < members.size(); ++i) {
    members[i].person = &p;
    // Index years 2005 to 2024: from no row in the analysis years to eleven.
    members[i].index_date = *brindel::Date::from_ymd(2005 + static_cast<int32_t>(i % 20),
                                                     1 + static_cast<int32_t>(i % 12), 1);
  }
  const std::vector<int32_t> years = years_between(2010, 2020);
  brindel::WorkerPool pool(4);
  // Four workers split the 10000 members into blocks built side by side. The result must still be
  // each member's rows in member order.
  const std::vector<PanelRow> rows = build_panel_rows(members, years, 5, {}, kNoCosts, pool);
  size_t at = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    const std::vector<PopulationMember> alone = {members[i]};
    // alone is a copy, so its rows point at the copy. Only year and fraction are compared, and the
    // member pointer is checked against the original vector.
    for (const PanelRow& expected : build_panel_rows(alone, years, 5, {}, kNoCosts)) {
      ASSERT_LT(at, rows.size());
      ASSERT_EQ(rows[at].member, &members[i]) << i;
      EXPECT_EQ(rows[at].year, expected.year);
      EXPECT_EQ(rows[at].year_fraction, expected.year_fraction);
      ++at;
    }
  }
  EXPECT_EQ(at, rows.size());
  // Each of the 20 index years has 500 members. With 5 follow-up years, the index years give
  // 0+1+2+3+4+5×7+4+3+2+1 = 55 rows per 20 members, or 27500 in all.
  EXPECT_GT(rows.size(), 20000u);
}

}  // namespace
}  // namespace tolvane
