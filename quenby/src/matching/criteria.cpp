/*
 * Defines five built-in candidate rules as stateless objects, handed out in a fixed order by
 * builtin_criteria, plus gender and parent-date rules that carry their own settings. Each check
 * returns true to accept a candidate. The rule's name is the key its rejections are counted under.
 */
#include "quenby/src/matching/criteria.hpp"

#include <algorithm>
#include <array>

#include "quenby/src/matching/unique_key.hpp"

namespace quenby {
namespace {

class UsedControlCriterion final : public MatchCriterion {
 public:
  std::string_view name() const override { return "used_control_replacement_disabled"; }
  bool check(const MatchSubject&, const MatchSubject&, const CriterionContext& c) const override {
    // With replacement allowed, or no control used yet, the set lookup is skipped.
    if (c.config.allow_replacement || c.used_controls.empty()) return true;
    return !c.used_controls.contains(c.candidate_index);
  }
};

class SelfMatchCriterion final : public MatchCriterion {
 public:
  std::string_view name() const override { return "self_match"; }
  bool check(const MatchSubject& case_subject, const MatchSubject& candidate,
             const CriterionContext&) const override {
    // Ids are compared, so any candidate sharing the case's id is rejected, not only the same
    // record.
    return candidate.id != case_subject.id;
  }
};

class StrataCriterion final : public MatchCriterion {
 public:
  std::string_view name() const override { return "strata_mismatch"; }
  bool check(const MatchSubject& case_subject, const MatchSubject& candidate,
             const CriterionContext& c) const override {
    if (c.config.strata_columns.empty()) return true;
    if (c.case_stratum_key && c.candidate_stratum_key) {
      // Identical key pointers mean the same stratum and skip the content comparison.
      return c.case_stratum_key == c.candidate_stratum_key ||
             same_stratum_key(*c.case_stratum_key, *c.candidate_stratum_key);
    }
    // Without precomputed keys, both keys are rebuilt from the configured columns on every call.
    return same_stratum_key(stratum_key(case_subject, c.config.strata_columns),
                            stratum_key(candidate, c.config.strata_columns));
  }
};

class UniqueKeyCriterion final : public MatchCriterion {
 public:
  std::string_view name() const override { return "unique_key_reused"; }
  bool check(const MatchSubject&, const MatchSubject& candidate,
             const CriterionContext& c) const override {
    if (!c.config.unique_key_column) return true;
    const auto key = control_unique_key(candidate, c.config);
    // A candidate without a unique key always passes.
    return !key || !c.used_keys.contains(*key);
  }
};

class DateCaliperCriterion final : public MatchCriterion {
 public:
  std::string_view name() const override { return "date_caliper"; }
  bool check(const MatchSubject& case_subject, const MatchSubject& candidate,
             const CriterionContext& c) const override {
    // A negative window never reaches a run; it is refused beforehand.
    const auto window = static_cast<uint64_t>(std::max(c.config.birth_date_window_days, 0));
    // A window of 0 admits only the same birth date; a window of 3 accepts dates 3 days apart and
    // rejects 4.
    return whole_days_between(case_subject.birth_date, candidate.birth_date) <= window;
  }
};

const UsedControlCriterion kUsedControl;
const SelfMatchCriterion kSelfMatch;
const StrataCriterion kStrata;
const UniqueKeyCriterion kUniqueKey;
const DateCaliperCriterion kDateCaliper;
// The array order is the order in which the engine asks the rules, and each index is the slot a
// rejection is tallied in.
const std::array<const MatchCriterion*, 5> kBuiltins = {&kUsedControl, &kSelfMatch, &kStrata,
                                                        &kUniqueKey, &kDateCaliper};

}  // namespace

std::span<const MatchCriterion* const> builtin_criteria() {
  return kBuiltins;
}

uint64_t whole_days_between(brindel::Date a, brindel::Date b) {
  const int64_t diff = a.days_since(b);
  // The signed difference is folded to its magnitude, so the argument order does not matter.
  return diff < 0 ? static_cast<uint64_t>(-diff) : static_cast<uint64_t>(diff);
}

bool GenderCriterion::check(const MatchSubject& case_subject, const MatchSubject& candidate,
                            const CriterionContext&) const {
  if (!require_same_gender_) return true;
  return case_subject.gender == candidate.gender;
}

bool ParentDateCriterion::within_window(const std::optional<brindel::Date>& a,
                                        const std::optional<brindel::Date>& b) const {
  // A missing date on either side passes unless strict mode is on.
  if (!a || !b) return !strict_;
  // A negative window rejects every pair that has both dates.
  if (window_days_ < 0) return false;
  return whole_days_between(*a, *b) <= static_cast<uint64_t>(window_days_);
}

bool ParentDateCriterion::check(const MatchSubject& case_subject, const MatchSubject& candidate,
                                const CriterionContext&) const {
  if (mode_ == 0) return true;
  const bool first =
      within_window(case_subject.first_parent_birth_date, candidate.first_parent_birth_date);
  // Mode 2 checks only the first parent; any other nonzero mode requires both parents to be within
  // the window.
  if (mode_ == 2) return first;
  return first &&
         within_window(case_subject.second_parent_birth_date, candidate.second_parent_birth_date);
}

}  // namespace quenby
