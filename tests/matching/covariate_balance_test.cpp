/*
 * Checks the two balance measures on hand-worked samples and the id selections on a three-person
 * list. It also checks covariate_balance_rows, whose four rows (birth year, age at SCD, sex and
 * municipality) compare eligible cases with all persons not eligible before matching, and matched
 * cases with matched controls after.
 */
#include "tolvane/src/matching/covariate_balance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "cohort_fixture.hpp"

namespace tolvane {
namespace {

using fixture::id_set;
using fixture::person;
using fixture::with_scd;
using Texts = std::vector<std::string_view>;

TEST(CovariateBalanceTest, StandardizedMeanDifference) {
  struct Case {
    std::vector<double> a;
    std::vector<double> b;
    double expected;
  };
  // Each expected value is the mean difference over the root of the averaged sample variances:
  // {2012} against {2008, 2012} differs by 2, the variances are 0 and 8, their average 4, so 2 / 2
  // = 1; an empty side or no spread gives 0.
  const Case cases[] = {
      {{2010}, {2008, 2012}, 0.0},
      {{2012}, {2008, 2012}, 1.0},
      {{2008}, {2008, 2012}, -1.0},
      {{2010, 2010}, {2010, 2010, 2010}, 0.0},  // no spread anywhere
      {{}, {1, 2}, 0.0},
      {{1, 3}, {}, 0.0},
      {{1, 3}, {0, 2, 4}, (2.0 - 2.0) / std::sqrt(1.5)},
      {{0, 4}, {1, 3}, 0.0},
      {{6, 8}, {1, 3}, 5.0 / std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(standardized_mean_difference(c.a, c.b), c.expected)
        << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
  }
}

TEST(CovariateBalanceTest, HugeVariancesArePooledWithoutOverflow) {
  // Each sample variance is about 1.62e308: their sum would overflow, their halves do not.
  const std::vector<double> a{-9e153, 9e153};
  // b is a shifted by 1e153, so the variances match and the means differ by -1e153, which over the
  // root of 1.62e308, about 1.27e154, gives roughly -0.0786.
  const std::vector<double> b{1e153 - 9e153, 1e153 + 9e153};
  const double result = standardized_mean_difference(a, b);
  EXPECT_NEAR(result, -1e153 / std::sqrt(1.62e308), 1e-9);
  // A variance that itself overflows has no finite spread.
  EXPECT_EQ(
      standardized_mean_difference(std::vector<double>{-1e200, 1e200}, std::vector<double>{0, 1}),
      0.0);
}

TEST(CovariateBalanceTest, MaxAbsProportionDifference) {
  EXPECT_DOUBLE_EQ(
      max_abs_proportion_difference(Texts{"female", "female"}, Texts{"female", "male"}), 0.5);
  EXPECT_EQ(max_abs_proportion_difference(Texts{}, Texts{}), 0.0);
  // A category absent from one side counts there as proportion 0, so an empty side against all x
  // gives 1.
  EXPECT_EQ(max_abs_proportion_difference(Texts{}, Texts{"x", "x"}), 1.0);
  // a is 0.25 against 1, b 0.25 against 0 and c 0.5 against 0, so the maximum is 0.75.
  EXPECT_DOUBLE_EQ(max_abs_proportion_difference(Texts{"a", "b", "c", "c"}, Texts{"a"}), 0.75);
  EXPECT_EQ(max_abs_proportion_difference(Texts{"a", "A"}, Texts{"A", "a"}), 0.0);
}

TEST(CovariateBalanceTest, PersonsByIds) {
  const std::vector<CohortPerson> persons{person("a", "2010-01-01"), person("b", "2010-01-01"),
                                          person("c", "2010-01-01")};
  EXPECT_TRUE(persons_with_ids(persons, {}).empty());
  EXPECT_EQ(persons_without_ids(persons, {}).size(), 3u);
  // Results point into persons in list order, not in the order of the set, and an id of no person
  // such as zz adds nothing.
  const auto with = persons_with_ids(persons, id_set({"c", "a", "zz"}));
  ASSERT_EQ(with.size(), 2u);
  EXPECT_EQ(with[0], &persons[0]);
  EXPECT_EQ(with[1], &persons[2]);
  const auto without = persons_without_ids(persons, id_set({"c", "a"}));
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0], &persons[1]);
}

TEST(CovariateBalanceTest, RowsCompareTheFourGroups) {
  const std::vector<CohortPerson> persons{
      with_scd(person("case1", "2010-01-01"), "2012-01-01"),
      with_scd(person("case2", "2012-01-01", "male", "202"), "2013-01-01"),
      person("ctl1", "2010-01-01", "male"),
      person("ctl2", "2012-01-01", "female", "303"),
  };
  const std::vector<const CohortPerson*> eligible{&persons[0], &persons[1]};
  const auto rows =
      covariate_balance_rows(persons, eligible, id_set({"case1"}), id_set({"ctl1", "ctl2"}));
  ASSERT_EQ(rows.size(), 4u);
  const char* names[] = {"birth_year", "age_at_scd", "sex", "municipality"};
  const char* types[] = {"numeric", "numeric", "categorical_max_abs_diff",
                         "categorical_max_abs_diff"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].covariate, names[i]);
    EXPECT_EQ(rows[i].type, types[i]);
  }
  // Birth years: cases 2010, 2012 against others 2010, 2012 before; 2010 against both after.
  EXPECT_EQ(rows[0].smd_before, 0.0);
  EXPECT_DOUBLE_EQ(rows[0].smd_after, -1.0);  // pooled (0 + 2) / 2
  // No control carries an age at SCD.
  EXPECT_EQ(rows[1].smd_before, 0.0);
  EXPECT_EQ(rows[1].smd_after, 0.0);
  // Sex before: female and male among the eligible against male and female among the others, so 0;
  // after: case1 is all female against the controls' 0.5.
  EXPECT_DOUBLE_EQ(rows[2].smd_before, 0.0);
  EXPECT_DOUBLE_EQ(rows[2].smd_after, 0.5);
  // Municipality before: 101 and 202 against 101 and 303 leave 202 and 303 each at 0.5 against 0;
  // after: 101 is 1 against 0.5.
  EXPECT_DOUBLE_EQ(rows[3].smd_before, 0.5);
  EXPECT_DOUBLE_EQ(rows[3].smd_after, 0.5);
}

// The rows must come from exactly the groups of persons_with_ids / persons_without_ids, also
// for repeated person ids, ids in several sets and ids of no person.
TEST(CovariateBalanceTest, RowsUseTheGroupsOfThePublicSelections) {
  // Three hundred persons with only 250 ids, so p0 to p49 appear twice, with birth years spread
  // over 1990 to 2012 and every fourth person an SCD case.
  std::vector<CohortPerson> persons;
  const char* sexes[] = {"female", "male", "unknown"};
  for (int i = 0; i < 300; ++i) {
    const std::string birth = std::to_string(1990 + (i * 7) % 23) + "-03-01";
    CohortPerson p = person("p" + std::to_string(i % 250), birth.c_str(), sexes[(i * 5) % 3],
                            std::to_string(100 + (i * 11) % 9));
    if (i % 4 == 0) p = with_scd(std::move(p), "2015-06-01");
    persons.push_back(std::move(p));
  }
  std::vector<const CohortPerson*> eligible;
  IdSet eligible_ids;
  for (const CohortPerson& p : persons) {
    // Eligible are the SCD persons with an even-length id, such as p0 or p100 but not p12.
    if (p.is_scd && p.person_id.size() % 2 == 0) {
      eligible.push_back(&p);
      eligible_ids.intern(p.person_id);
    }
  }
  // none and missing belong to no person, and p0 lands in both sets, so the rows must cope with
  // all three.
  IdSet case_ids = id_set({"none"});
  IdSet control_ids = id_set({"missing"});
  for (int i = 0; i < 250; i += 6) case_ids.intern("p" + std::to_string(i));
  for (int i = 1; i < 250; i += 5) control_ids.intern("p" + std::to_string(i));
  control_ids.intern(std::string("p0"));  // also a matched case

  const auto others = persons_without_ids(persons, eligible_ids);
  const auto cases = persons_with_ids(persons, case_ids);
  const auto controls = persons_with_ids(persons, control_ids);
  ASSERT_LT(others.size(), persons.size());
  auto years = [](const std::vector<const CohortPerson*>& group) {
    std::vector<double> out;
    for (const CohortPerson* p : group) out.push_back(*p->birth_year);
    return out;
  };
  auto municipalities = [](const std::vector<const CohortPerson*>& group) {
    std::vector<std::string_view> out;
    for (const CohortPerson* p : group) out.push_back(p->municipality);
    return out;
  };
  const auto rows = covariate_balance_rows(persons, eligible, case_ids, control_ids);
  ASSERT_EQ(rows.size(), 4u);
  // EXPECT_EQ asks for the same bits, so the rows must gather the very same values in the same
  // order as these selections.
  EXPECT_EQ(rows[0].smd_before, standardized_mean_difference(years(eligible), years(others)));
  EXPECT_EQ(rows[0].smd_after, standardized_mean_difference(years(cases), years(controls)));
  EXPECT_EQ(rows[3].smd_before,
            max_abs_proportion_difference(municipalities(eligible), municipalities(others)));
  EXPECT_EQ(rows[3].smd_after,
            max_abs_proportion_difference(municipalities(cases), municipalities(controls)));
  EXPECT_NE(rows[0].smd_after, 0.0);
  EXPECT_NE(rows[3].smd_before, 0.0);
}

}  // namespace
}  // namespace tolvane
