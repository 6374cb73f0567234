#include "tolvane/src/inputs/cohort_join.hpp"

#include <optional>
#include <string>
#include <unordered_set>

namespace tolvane {
namespace {

struct ScdFacts {
  bool is_scd = false;
  std::optional<brindel::Date> date;
  std::optional<std::string> chapter;
};

using FactsById = std::unordered_map<std::string_view, ScdFacts>;

FactsById fold_scd_results(std::span<const mirrock::ScdResult> results) {
  FactsById facts;
  for (const mirrock::ScdResult& result : results) {
    ScdFacts& f = facts[result.person_id];
    f.is_scd = f.is_scd || result.is_scd;
    // Only a strictly earlier date moves the date and, with it, the chapter.
    if (result.first_scd_date && (!f.date || *result.first_scd_date < *f.date)) {
      f.date = result.first_scd_date;
      f.chapter = result.first_scd_chapter;
    }
  }
  return facts;
}

std::string sex_label(std::optional<int32_t> code) {
  if (code == 1) return "female";
  if (code == 2) return "male";
  return "unknown";
}

CohortPerson make_person(const mirrock::CohortBaseRow& row, const ScdFacts* facts) {
  CohortPerson p;
  p.person_id = row.person_id;
  p.sex = sex_label(row.sex);
  p.municipality = row.municipality.value_or("unknown");
  p.region = row.region.value_or("unknown");
  p.family_id = row.family_id.value_or(row.person_id);
  p.birth_date = row.birth_date;
  p.reference_date = row.reference_date;
  if (p.birth_date) p.birth_year = p.birth_date->year();
  if (facts != nullptr) {
    p.is_scd = facts->is_scd;
    p.first_scd_date = facts->date;
    p.first_scd_chapter = facts->chapter;
  }
  if (p.first_scd_date) p.first_scd_year = p.first_scd_date->year();
  // Calendar years, not completed years of life.
  if (p.birth_year && p.first_scd_year) p.age_at_scd = *p.first_scd_year - *p.birth_year;
  return p;
}

}  // namespace

std::vector<CohortPerson> join_cohort(std::span<const mirrock::CohortBaseRow> base_rows,
                                      std::span<const mirrock::ScdResult> scd_results) {
  const FactsById facts = fold_scd_results(scd_results);
  std::unordered_set<std::string_view> taken;
  taken.reserve(base_rows.size());
  std::vector<CohortPerson> persons;
  for (const mirrock::CohortBaseRow& row : base_rows) {
    if (!taken.insert(row.person_id).second) continue;
    const auto it = facts.find(row.person_id);
    persons.push_back(make_person(row, it == facts.end() ? nullptr : &it->second));
  }
  return persons;
}

PersonIndex index_persons(std::span<const CohortPerson> persons) {
  PersonIndex index;
  index.reserve(persons.size());
  for (const CohortPerson& p : persons) index.emplace(p.person_id, p);
  return index;
}

PersonRefIndex index_person_refs(std::span<const CohortPerson> persons) {
  PersonRefIndex index;
  index.reserve(persons.size());
  for (const CohortPerson& p : persons) index.emplace(p.person_id, std::cref(p));
  return index;
}

}  // namespace tolvane
