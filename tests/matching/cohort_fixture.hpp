/*
 * Builds cohort persons for matching tests. person makes someone without SCD whose birth year and
 * reference date come from the parsed birth date, with_scd adds a first diagnosis with its year
 * and age, and the id helpers convert between id lists and IdSet.
 */
#pragma once
// Cohort persons for matching-flow tests.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/date.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"

namespace tolvane::fixture {

// A person without SCD born on `birth`.
inline CohortPerson person(std::string id, const char* birth, std::string sex = "female",
                           std::string municipality = "101") {
  CohortPerson p;
  p.person_id = std::move(id);
  p.sex = std::move(sex);
  p.municipality = std::move(municipality);
  p.region = std::string(1, 'r');
  // Each person is its own family unless a test sets a shared family_id.
  p.family_id = p.person_id;
  p.birth_date = brindel::Date::parse(birth);
  p.birth_year = p.birth_date->year();
  p.reference_date = *p.birth_date;
  return p;
}

// The same person with a first SCD diagnosis on `scd`.
inline CohortPerson with_scd(CohortPerson p, const char* scd) {
  p.is_scd = true;
  p.first_scd_date = brindel::Date::parse(scd);
  p.first_scd_year = p.first_scd_date->year();
  // The age is a difference of calendar years, so a birth on 2010-03-01 and SCD on 2015-05-01 give
  // 5.
  p.age_at_scd = p.first_scd_year.value() - p.birth_year.value();
  return p;
}

inline IdSet id_set(std::initializer_list<std::string_view> ids) {
  IdSet set;
  for (const std::string_view id : ids) set.intern(id);
  return set;
}

inline std::vector<std::string> id_texts(const IdSet& ids) {
  return {ids.begin(), ids.end()};
}

}  // namespace tolvane::fixture
