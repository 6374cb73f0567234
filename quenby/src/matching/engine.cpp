/*
 * Implements rejection tallying and the candidate filter. filter_candidates walks a window of
 * positions and drops candidates by event date or by their first failing criterion, counting each
 * drop in the tally. add_to later turns the slot counts into named keys.
 */
#include "quenby/src/matching/engine.hpp"

namespace quenby {

void RejectionTally::add_to(std::map<std::string, uint64_t, std::less<>>& counts,
                            std::span<const MatchCriterion* const> criteria) const {
  // Zero counts add no key, and counts add onto existing values, so several tallies can accumulate
  // into one map.
  if (additional_filter_ > 0) counts["additional_filter"] += additional_filter_;
  // Slots beyond the shorter of the two lengths are ignored.
  for (size_t slot = 0; slot < by_criterion_.size() && slot < criteria.size(); ++slot) {
    if (by_criterion_[slot] > 0) counts[std::string(criteria[slot]->name())] += by_criterion_[slot];
  }
}

void filter_candidates(const EngineState& state, size_t case_position, brindel::Date case_event,
                       const UsedControls& used_controls, const UsedKeys& used_keys,
                       std::span<const size_t> window, RejectionTally& tally,
                       std::vector<size_t>& kept) {
  kept.clear();
  const MatchSubject& case_subject = state.subjects[case_position].subject;
  const StratumKey* case_key = state.strata ? &state.strata->key_of(case_position) : nullptr;
  for (const size_t position : window) {
    const RoleTransitionSubject& candidate = state.subjects[position];
    // A candidate whose event falls on or before the case's event date is dropped; a candidate
    // without an event date passes this step.
    if (candidate.event_date && *candidate.event_date <= case_event) {
      tally.count_additional_filter();
      continue;
    }
    const CriterionContext context{
        state.config, used_controls, used_keys,
        position,     case_key,      state.strata ? &state.strata->key_of(position) : nullptr};
    bool passed = true;
    for (size_t slot = 0; slot < state.criteria.size(); ++slot) {
      if (!state.criteria[slot]->check(case_subject, candidate.subject, context)) {
        tally.count_criterion(slot);
        passed = false;
        // Stopping at the first failure counts each candidate once, under the earliest rule it
        // fails.
        break;
      }
    }
    if (passed) kept.push_back(position);
  }
}

}  // namespace quenby
