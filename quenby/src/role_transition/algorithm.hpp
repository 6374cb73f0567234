#pragma once
// Risk-set matching with role transition: cases in event-date order, each matched to
// controls who have not had their own event by then.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brindel/src/seeded_rng.hpp"
#include "quenby/src/matching/config.hpp"
#include "quenby/src/matching/criteria.hpp"
#include "quenby/src/matching/result.hpp"
#include "quenby/src/matching/subject.hpp"

namespace quenby {

// Checks the options, adds the gender and parent-date criteria and runs the matching with a
// generator seeded from `seed`. Refused settings give a refusal result, never a failure.
MatchResult match_with_role_transition(const std::vector<RoleTransitionSubject>& subjects,
                                       const MatchingConfig& config,
                                       const RoleTransitionOptions& options, uint64_t seed);

// The matching run; `extra_criteria` are asked after the built-ins, in list order.
MatchResult match_cases(const std::vector<RoleTransitionSubject>& subjects,
                        const MatchingConfig& config, uint8_t max_case_age_years,
                        const std::vector<uint64_t>& ratios, brindel::SeededRng rng,
                        std::span<const MatchCriterion* const> extra_criteria);

// The ratios to try, largest first, without zeros or repeats; [match_ratio] when none given.
std::vector<uint64_t> effective_match_ratios(const MatchingConfig& config,
                                             const std::vector<uint64_t>& ratios);

// Subjects with an event date before their birth date plus max_case_age_years years
// (month arithmetic, day clamped to the month's end), in subject order.
std::vector<size_t> eligible_case_indices(const std::vector<RoleTransitionSubject>& subjects,
                                          uint8_t max_case_age_years);

}  // namespace quenby
