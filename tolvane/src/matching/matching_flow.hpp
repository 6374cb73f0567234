#pragma once
// The tool's matching flow: cohort persons -> matching subjects -> pairs, quality and balance.
#include <cstdint>
#include <vector>

#include "brindel/src/lasting_ref.hpp"
#include "brindel/src/worker_pool.hpp"
#include "quenby/src/matching/subject.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/inputs/cohort_person.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"

namespace tolvane {

// The eligible exposed cases for the largest age at first SCD max_age, in person order.
// They point into the persons, so a temporary list is refused.
std::vector<const CohortPerson*> select_eligible_cases(
    brindel::LastingRef<std::vector<CohortPerson>> persons, const RunConfig& config,
    int32_t max_age);

// The subjects are built side by side on `pool`.
MatchingFlowOutput run_matching_flow(const std::vector<CohortPerson>& persons,
                                     const RunConfig& config, int32_t max_age,
                                     brindel::WorkerPool& pool = brindel::caller_only_pool());

// The matching subjects of the persons (copies of their texts) for one largest age at first
// SCD. Building them is most of a matching run's work, so runs over the same persons share
// one list: runs that differ in ratios or caliper as it is, a run with another age limit
// after set_max_age.
class MatchingSubjects {
 public:
  // The subjects are built side by side on `pool`.
  MatchingSubjects(const std::vector<CohortPerson>& persons, const RunConfig& config,
                   int32_t max_age, brindel::WorkerPool& pool = brindel::caller_only_pool());
  // The event dates for another largest age at first SCD; `persons` and `config` are those
  // the subjects were built from.
  void set_max_age(const std::vector<CohortPerson>& persons, const RunConfig& config,
                   int32_t max_age);

  const std::vector<quenby::RoleTransitionSubject>& subjects() const { return subjects_; }
  int32_t max_age() const { return max_age_; }

 private:
  std::vector<quenby::RoleTransitionSubject> subjects_;
  int32_t max_age_ = 0;
};

// The pairs and the matched id sets of a run over prepared subjects, with the ratios, caliper
// and seed of `config` (its age and exposure settings are those the subjects were built
// with). The quality and balance rows stay empty: callers that only count or use the pairs
// would discard them.
MatchingFlowOutput match_subjects(const MatchingSubjects& subjects, const RunConfig& config);

}  // namespace tolvane
