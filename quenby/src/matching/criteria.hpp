#pragma once
// The rules every candidate control must pass, each named by the rejection key it counts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quenby/src/matching/config.hpp"
#include "quenby/src/matching/stratum_key.hpp"
#include "quenby/src/matching/subject.hpp"
#include "quenby/src/matching/used_sets.hpp"

namespace quenby {

struct CriterionContext {
  const MatchingConfig& config;
  const UsedControls& used_controls;
  const UsedKeys& used_keys;
  size_t candidate_index;
  const StratumKey* case_stratum_key;  // null when there are no strata columns
  const StratumKey* candidate_stratum_key;
};

class MatchCriterion {
 public:
  virtual ~MatchCriterion() = default;
  virtual std::string_view name() const = 0;
  virtual bool check(const MatchSubject& case_subject, const MatchSubject& candidate,
                     const CriterionContext& context) const = 0;
};

// The five built-in criteria in the order the engine asks them.
std::span<const MatchCriterion* const> builtin_criteria();

class GenderCriterion final : public MatchCriterion {
 public:
  explicit GenderCriterion(bool require_same_gender) : require_same_gender_(require_same_gender) {}
  std::string_view name() const override { return "gender_mismatch"; }
  bool check(const MatchSubject& case_subject, const MatchSubject& candidate,
             const CriterionContext& context) const override;

 private:
  bool require_same_gender_;
};

class ParentDateCriterion final : public MatchCriterion {
 public:
  ParentDateCriterion(int32_t window_days, uint8_t mode, bool strict)
      : window_days_(window_days), mode_(mode), strict_(strict) {}
  std::string_view name() const override { return "parent_date_mismatch"; }
  bool check(const MatchSubject& case_subject, const MatchSubject& candidate,
             const CriterionContext& context) const override;

 private:
  bool within_window(const std::optional<brindel::Date>& a,
                     const std::optional<brindel::Date>& b) const;

  int32_t window_days_;
  uint8_t mode_;
  bool strict_;
};

// The distance of two dates in whole days, always non-negative.
uint64_t whole_days_between(brindel::Date a, brindel::Date b);

}  // namespace quenby
