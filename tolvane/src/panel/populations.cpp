#include "tolvane/src/panel/populations.hpp"

#include "tolvane/src/core/text_hash.hpp"

namespace tolvane {
namespace {

bool in_range(int32_t value, int32_t lo, int32_t hi) {
  return lo <= value && value <= hi;
}

// The eligibility rule of the primary matching; a birth date is implied by age_at_scd.
bool is_full_population_case(const CohortPerson& p, const RunConfig& config) {
  return p.is_scd && p.first_scd_date.has_value() && p.age_at_scd.has_value() &&
         in_range(*p.age_at_scd, config.min_age_dx, config.primary_max_age_dx) &&
         p.first_scd_year.has_value() &&
         in_range(*p.first_scd_year, config.exposure_start_year, config.exposure_end_year);
}

PopulationMember full_member(const CohortPerson& p, const RunConfig& config) {
  PopulationMember m;
  m.cohort_type = CohortType::Full;
  m.person = &p;
  m.is_case = is_full_population_case(p, config);
  m.role = m.is_case ? Role::Case : Role::Control;
  m.index_person = m.is_case ? &p : nullptr;
  m.index_date = m.is_case ? *p.first_scd_date : p.reference_date;
  return m;
}

PopulationMember matched_member(const CohortPerson& own, const CohortPerson& index_case,
                                const MatchedPairRow& pair, Role role) {
  PopulationMember m;
  m.cohort_type = CohortType::Matched;
  m.role = role;
  m.is_case = role == Role::Case;
  m.person = &own;
  m.index_person = &index_case;
  m.pair = &pair;
  m.index_date = *index_case.first_scd_date;
  return m;
}

// The persons of the pairs' ids, found in one pass over the persons: only the ids the pairs
// name are hashed into a table, instead of every person of a national cohort. The first
// person of an id wins.
TextMap<const CohortPerson*> pair_persons(const std::vector<CohortPerson>& persons,
                                          const std::vector<MatchedPairRow>& pairs) {
  TextMap<const CohortPerson*> found;
  found.reserve(2 * pairs.size());
  for (const MatchedPairRow& pair : pairs) {
    found.emplace(pair.case_id, nullptr);
    found.emplace(pair.control_id, nullptr);
  }
  if (found.empty()) return found;
  for (const CohortPerson& p : persons) {
    const auto it = found.find(p.person_id);
    if (it != found.end() && it->second == nullptr) it->second = &p;
  }
  return found;
}

}  // namespace

std::vector<PopulationMember> build_full_population(const std::vector<CohortPerson>& persons,
                                                    const RunConfig& config) {
  std::vector<PopulationMember> members;
  members.reserve(persons.size());
  for (const CohortPerson& p : persons) members.push_back(full_member(p, config));
  return members;
}

std::vector<PopulationMember> build_matched_population(const std::vector<CohortPerson>& persons,
                                                       const std::vector<MatchedPairRow>& pairs) {
  const auto refs = pair_persons(persons, pairs);
  std::vector<PopulationMember> members;
  members.reserve(2 * pairs.size());
  for (const MatchedPairRow& pair : pairs) {
    const CohortPerson* index_case = refs.find(pair.case_id)->second;
    const CohortPerson* control = refs.find(pair.control_id)->second;
    if (index_case == nullptr || control == nullptr || !index_case->first_scd_date) continue;
    members.push_back(matched_member(*index_case, *index_case, pair, Role::Case));
    members.push_back(matched_member(*control, *index_case, pair, Role::Control));
  }
  return members;
}

}  // namespace tolvane
