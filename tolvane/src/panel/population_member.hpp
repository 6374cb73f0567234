#pragma once
// One member of an analysis population. Members refer to the cohort persons and pair rows
// instead of copying their texts; the run holds those as const results declared before the
// members, so they cannot change or go while members point into them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brindel/src/date.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"

namespace tolvane {

enum class CohortType : uint8_t { Full, Matched };
enum class Role : uint8_t { Case, Control };

struct PopulationMember {
  CohortType cohort_type = CohortType::Full;
  Role role = Role::Control;
  bool is_case = false;
  // The member's own person.
  const CohortPerson* person = nullptr;
  // The member's index case: the person itself for a full-population case, the pair's
  // case person for both matched members, none for a full-population control.
  const CohortPerson* index_person = nullptr;
  // The pair of a matched member.
  const MatchedPairRow* pair = nullptr;
  brindel::Date index_date;

  std::string_view cohort_type_text() const {
    return cohort_type == CohortType::Full ? "full" : "matched";
  }
  std::string_view role_text() const { return role == Role::Case ? "case" : "control"; }
  // "full:{person_id}" or "matched:{pair_id}:{role}".
  std::string unit_id() const {
    if (cohort_type == CohortType::Full) return "full:" + person->person_id;
    return "matched:" + pair->pair_id + ":" + std::string(role_text());
  }
  const std::string& person_id() const { return person->person_id; }
  const std::string& sex() const { return person->sex; }
  const std::string& municipality() const { return person->municipality; }
  const std::string& region() const { return person->region; }
  const std::string& family_id() const { return person->family_id; }
  std::optional<std::string_view> pair_id() const {
    if (pair == nullptr) return std::nullopt;
    return std::string_view(pair->pair_id);
  }
  std::optional<std::string_view> case_id() const {
    if (pair != nullptr) return std::string_view(pair->case_id);
    if (index_person != nullptr) return std::string_view(index_person->person_id);
    return std::nullopt;
  }
  const std::optional<std::string>& first_scd_chapter() const { return person->first_scd_chapter; }
  std::optional<std::string_view> index_scd_chapter() const {
    if (index_person == nullptr || !index_person->first_scd_chapter) return std::nullopt;
    return std::string_view(*index_person->first_scd_chapter);
  }
  std::optional<int32_t> birth_year() const { return person->birth_year; }
  std::optional<int32_t> index_age_at_scd() const {
    if (index_person == nullptr) return std::nullopt;
    return index_person->age_at_scd;
  }
  std::optional<brindel::Date> first_scd_date() const { return person->first_scd_date; }
};

}  // namespace tolvane
