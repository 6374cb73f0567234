#pragma once
// The cohort persons: each distinct person of the cohort base with its SCD status.
#include <span>
#include <string_view>
#include <vector>

#include "brindel/src/interner.hpp"
#include "mirrock/src/cohort_base_arrow.hpp"
#include "mirrock/src/matching_flow.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"

namespace tolvane {

// Builds the cohort persons incrementally: every cohort base row first, then every SCD
// result, so neither list needs to be held whole.
class CohortJoin {
 public:
  explicit CohortJoin(size_t expected_persons = 0);
  // Reserves room for about `persons` persons; a reservation that fails is skipped.
  void expect(size_t persons);
  // The first row of a person_id gives the person; later rows of it are ignored.
  void add_base_row(const mirrock::CohortBaseRow& row);
  // Folds a result into its person; results of ids without a base row are ignored.
  void add_scd_result(const mirrock::ScdResult& result);
  // The persons in base order, with their SCD years and ages.
  std::vector<CohortPerson> finish() &&;

 private:
  struct IdOf {
    std::string_view operator()(const CohortPerson& p) const { return p.person_id; }
  };
  // The persons in base order, numbered by position and found by id.
  brindel::Interner<CohortPerson, IdOf> persons_;
  size_t next_ = 0;
};

// One person per distinct person_id, in cohort-base order; the first row of an id wins.
// The SCD results are folded per person: the flag is true when any result says so, the
// date is the earliest one, and the chapter comes with the first result on that date.
std::vector<CohortPerson> join_cohort(std::span<const mirrock::CohortBaseRow> base_rows,
                                      std::span<const mirrock::ScdResult> scd_results);

// Person id -> the person's position in the list, through the project's interner; the
// list must outlive the index and stay as it is.
using PersonIndex = brindel::Interner<std::string_view>;
PersonIndex index_persons(std::span<const CohortPerson> persons);

}  // namespace tolvane
