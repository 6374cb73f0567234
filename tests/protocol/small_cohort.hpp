/*
 * Builds a fixed cohort for protocol tests. small_cohort makes each case and its controls through
 * cohort_person, which gives everyone the same sex, municipality and region. It then gives every
 * person one cost entry per year from 2001 to 2012 and lists those years as analysis years.
 */
#pragma once
// Three SCD cases diagnosed at ages 2, 8 and 14, each with five same-sex controls of the
// same municipality born 3 to 25 days away, and person-year costs from the diagnosis years.
#include <string>
#include <vector>

#include "brindel/src/date.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/inputs/person_year_costs.hpp"

namespace tolvane::testing {

struct SmallCohort {
  std::vector<CohortPerson> persons;
  WeightedCostMap costs;
  std::vector<int32_t> analysis_years;
};

// Each person is their own family, and the reference date equals the birth date.
inline CohortPerson cohort_person(std::string id, brindel::Date birth) {
  CohortPerson p;
  p.person_id = id;
  p.sex = "female";
  p.municipality = "101";
  p.region = "north";
  p.family_id = id;
  p.birth_year = birth.year();
  p.birth_date = birth;
  p.reference_date = birth;
  return p;
}

inline SmallCohort small_cohort() {
  SmallCohort cohort;
  const int ages[] = {2, 8, 14};
  for (int c = 0; c < 3; ++c) {
    // Cases are born on March 1 of 2005, 2000 and 1995. Adding ages 2, 8 and 14 puts their
    // diagnoses on June 1 of 2007, 2008 and 2009.
    const brindel::Date birth = *brindel::Date::from_ymd(2005 - 5 * c, 3, 1);
    CohortPerson scd = cohort_person("C" + std::to_string(c), birth);
    scd.is_scd = true;
    scd.age_at_scd = ages[c];
    scd.first_scd_date = brindel::Date::from_ymd(2005 - 5 * c + ages[c], 6, 1);
    scd.first_scd_year = scd.first_scd_date->year();
    scd.first_scd_chapter = "D57";
    cohort.persons.push_back(scd);
    // Controls get ids N<case><k>, for example N00 to N04 for the first case.
    const int offsets[] = {3, -5, 8, 20, -25};
    for (int k = 0; k < 5; ++k) {
      cohort.persons.push_back(
          cohort_person("N" + std::to_string(c) + std::to_string(k), *birth.add_days(offsets[k])));
    }
  }
  for (const CohortPerson& p : cohort.persons) {
    for (int32_t year = 2001; year <= 2012; ++year) {
      // Every case costs 1000 and every control 100 in each year, even in years before the
      // person's birth, such as 2001 for C0.
      cohort.costs.touch(p.person_id, year).total_cost = p.is_scd ? 1000.0 : 100.0;
    }
  }
  for (int32_t year = 2001; year <= 2012; ++year) cohort.analysis_years.push_back(year);
  return cohort;
}

}  // namespace tolvane::testing
