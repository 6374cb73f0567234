#pragma once
// The candidate filter: which subjects of a case's window may serve as its controls.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "brindel/src/date.hpp"
#include "quenby/src/matching/config.hpp"
#include "quenby/src/matching/criteria.hpp"
#include "quenby/src/matching/stratum_key.hpp"
#include "quenby/src/matching/subject.hpp"
#include "quenby/src/matching/used_sets.hpp"

namespace quenby {

// Rejections of one run, counted per criterion slot and named only at the end.
class RejectionTally {
 public:
  explicit RejectionTally(size_t criterion_count) : by_criterion_(criterion_count, 0) {}

  void count_additional_filter() { ++additional_filter_; }
  void count_criterion(size_t slot) { ++by_criterion_[slot]; }

  // Keys that were counted at least once; `criteria` names the slots.
  void add_to(std::map<std::string, uint64_t, std::less<>>& counts,
              std::span<const MatchCriterion* const> criteria) const;

 private:
  uint64_t additional_filter_ = 0;
  std::vector<uint64_t> by_criterion_;
};

// What the filter reads during a run.
struct EngineState {
  const std::vector<RoleTransitionSubject>& subjects;
  const MatchingConfig& config;
  const StrataTable* strata;                        // null without strata columns
  std::span<const MatchCriterion* const> criteria;  // built-ins first, then the extras
};

// Keeps, in window order, the candidates without an event on or before the case's event
// date that pass every criterion; each dropped candidate counts its first reason.
void filter_candidates(const EngineState& state, size_t case_position, brindel::Date case_event,
                       const UsedControls& used_controls, const UsedKeys& used_keys,
                       std::span<const size_t> window, RejectionTally& tally,
                       std::vector<size_t>& kept);

}  // namespace quenby
