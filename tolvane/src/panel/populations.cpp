#include "tolvane/src/panel/populations.hpp"

#include <optional>
#include <string_view>

#include "brindel/src/interner.hpp"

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

// The pairs' person ids, interned, and the first person of each: one pass over the persons
// looks up only the ids the pairs name, instead of indexing every person of a national cohort.
class PairPersons {
 public:
  PairPersons(const std::vector<CohortPerson>& persons, const std::vector<MatchedPairRow>& pairs) {
    ids_.reserve(2 * pairs.size());
    for (const MatchedPairRow& pair : pairs) {
      ids_.intern(std::string_view(pair.case_id));
      ids_.intern(std::string_view(pair.control_id));
    }
    persons_.assign(ids_.size(), nullptr);
    if (ids_.empty()) return;
    for (const CohortPerson& p : persons) {
      const std::optional<uint32_t> id = ids_.find(std::string_view(p.person_id));
      if (id && persons_[*id] == nullptr) persons_[*id] = &p;
    }
  }

  // The person of an id the pairs name, or nullptr when it is no cohort person.
  const CohortPerson* person(std::string_view id) const { return persons_[*ids_.find(id)]; }

 private:
  brindel::Interner<std::string_view> ids_;
  std::vector<const CohortPerson*> persons_;
};

}  // namespace

std::vector<PopulationMember> build_full_population(
    brindel::LastingRef<std::vector<CohortPerson>> persons, const RunConfig& config) {
  std::vector<PopulationMember> members;
  members.reserve(persons->size());
  for (const CohortPerson& p : persons.get()) members.push_back(full_member(p, config));
  return members;
}

std::vector<PopulationMember> build_matched_population(
    brindel::LastingRef<std::vector<CohortPerson>> persons,
    brindel::LastingRef<std::vector<MatchedPairRow>> pairs) {
  const PairPersons refs(persons, pairs);
  std::vector<PopulationMember> members;
  members.reserve(2 * pairs->size());
  for (const MatchedPairRow& pair : pairs.get()) {
    const CohortPerson* index_case = refs.person(pair.case_id);
    const CohortPerson* control = refs.person(pair.control_id);
    if (index_case == nullptr || control == nullptr || !index_case->first_scd_date) continue;
    members.push_back(matched_member(*index_case, *index_case, pair, Role::Case));
    members.push_back(matched_member(*control, *index_case, pair, Role::Control));
  }
  return members;
}

}  // namespace tolvane
