/*
 * Builds the cohort persons in two passes through CohortJoin. Base rows are interned by person_id,
 * so the first row of each id defines the person. SCD results are then matched to those persons
 * and folded in. finish releases the persons in base order and derives the SCD year and age.
 * join_cohort runs both passes over whole spans, and index_persons maps ids to positions.
 */
#include "tolvane/src/inputs/cohort_join.hpp"

#include <new>
#include <optional>
#include <string>

namespace tolvane {
namespace {

// Any code other than 1 or 2, including an absent one, gives "unknown".
std::string sex_label(std::optional<int32_t> code) {
  if (code == 1) return "female";
  if (code == 2) return "male";
  return "unknown";
}

CohortPerson make_person(const mirrock::CohortBaseRow& row) {
  CohortPerson p;
  p.person_id = row.person_id;
  p.sex = sex_label(row.sex);
  p.municipality = row.municipality.value_or("unknown");
  p.region = row.region.value_or("unknown");
  // A person without a family_id forms a family of one, keyed by their own id.
  p.family_id = row.family_id.value_or(row.person_id);
  p.birth_date = row.birth_date;
  p.reference_date = row.reference_date;
  if (p.birth_date) p.birth_year = p.birth_date->year();
  return p;
}

}  // namespace

CohortJoin::CohortJoin(size_t expected_persons) {
  persons_.reserve(expected_persons);
}

void CohortJoin::expect(size_t persons) {
  // The estimate only takes effect before any person has been added. Once rows have arrived it is
  // ignored.
  if (!persons_.empty()) return;
  try {
    persons_.reserve(persons);
  } catch (const std::bad_alloc&) {
    // Only an estimate: without the room the join still works, growing as it goes.
  }
}

void CohortJoin::add_base_row(const mirrock::CohortBaseRow& row) {
  persons_.intern(std::string_view(row.person_id), [&] { return make_person(row); });
}

void CohortJoin::add_scd_result(const mirrock::ScdResult& result) {
  // Results usually follow the base order: try the person after the last one first.
  std::optional<uint32_t> found;
  // next_ is the position after the last matched person. For example, after a match at position 6,
  // a result whose id matches position 7 is found without a hash lookup.
  if (next_ < persons_.size() &&
      persons_[static_cast<uint32_t>(next_)].person_id == result.person_id) {
    found = static_cast<uint32_t>(next_);
  } else {
    found = persons_.find(std::string_view(result.person_id));
  }
  // A result whose id has no base row leaves every person and next_ unchanged.
  if (!found) return;
  next_ = *found + 1;
  CohortPerson& p = persons_[*found];
  p.is_scd = p.is_scd || result.is_scd;
  // Only a strictly earlier date moves the date and, with it, the chapter.
  if (result.first_scd_date && (!p.first_scd_date || *result.first_scd_date < *p.first_scd_date)) {
    p.first_scd_date = result.first_scd_date;
    p.first_scd_chapter = result.first_scd_chapter;
  }
}

std::vector<CohortPerson> CohortJoin::finish() && {
  std::vector<CohortPerson> persons = std::move(persons_).release();
  for (CohortPerson& p : persons) {
    if (p.first_scd_date) p.first_scd_year = p.first_scd_date->year();
    // Calendar years, not completed years of life.
    if (p.birth_year && p.first_scd_year) p.age_at_scd = *p.first_scd_year - *p.birth_year;
  }
  return persons;
}

std::vector<CohortPerson> join_cohort(std::span<const mirrock::CohortBaseRow> base_rows,
                                      std::span<const mirrock::ScdResult> scd_results) {
  // The base row count is an upper bound on the number of distinct persons, so it serves as the
  // reservation.
  CohortJoin join(base_rows.size());
  for (const auto& row : base_rows) join.add_base_row(row);
  for (const auto& result : scd_results) join.add_scd_result(result);
  return std::move(join).finish();
}

PersonIndex index_persons(std::span<const CohortPerson> persons) {
  PersonIndex index;
  index.reserve(persons.size());
  for (const CohortPerson& p : persons) index.intern(std::string_view(p.person_id));
  return index;
}

}  // namespace tolvane
