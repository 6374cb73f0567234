/*
 * Runs risk-set matching with role transition. Eligible cases are ordered by event date and id.
 * Each case gathers candidates from a birth-date index, per stratum when strata columns are set,
 * and filters them through the criteria against the run's used controls and keys. It then draws as
 * many controls as the largest ratio the kept pool allows. Those sets grow as cases match, so case
 * order and the seeded generator fix the result.
 */
#include "quenby/src/role_transition/algorithm.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "quenby/src/matching/capped_count.hpp"
#include "quenby/src/matching/engine.hpp"
#include "quenby/src/matching/index.hpp"
#include "quenby/src/matching/selection.hpp"
#include "quenby/src/matching/stratum_key.hpp"
#include "quenby/src/matching/unique_key.hpp"
#include "quenby/src/matching/used_sets.hpp"

namespace quenby {
namespace {

// Event date first, then id bytes; equal cases keep subject order.
void sort_cases(const std::vector<RoleTransitionSubject>& subjects, std::vector<size_t>& cases) {
  // Stable, so cases tied on date and id keep subject order; every case has an event date because
  // eligible_case_indices keeps only those.
  std::stable_sort(cases.begin(), cases.end(), [&](size_t a, size_t b) {
    const RoleTransitionSubject& x = subjects[a];
    const RoleTransitionSubject& y = subjects[b];
    if (*x.event_date != *y.event_date) return *x.event_date < *y.event_date;
    return x.subject.id < y.subject.id;
  });
}

// Ratios come largest first, so with 3, 2, 1 and 2 candidates this returns 2; an empty list
// returns nothing, and every case with candidates then counts as too few.
std::optional<uint64_t> choose_ratio(const std::vector<uint64_t>& ratios, size_t candidates) {
  for (const uint64_t r : ratios) {
    if (r <= candidates) return r;
  }
  return std::nullopt;
}

struct RunCounters {
  uint64_t without_candidates = 0;
  uint64_t too_few_candidates = 0;
  uint64_t matched = 0;
};

MatchResult finish(std::vector<MatchPair> pairs, uint64_t eligible, const RunCounters& counters,
                   size_t controls_used, const RejectionTally& tally,
                   std::span<const MatchCriterion* const> criteria) {
  MatchResult result;
  // Guards the unsigned subtraction against wrapping.
  result.unmatched_cases = eligible > counters.matched ? eligible - counters.matched : 0;
  result.controls_used = controls_used;
  result.matched_cases = counters.matched;
  if (counters.matched > 0) {
    // Pairs per matched case through capped_count; skipped when nothing matched, so there is no
    // division by zero.
    result.mean_controls_per_matched_case =
        capped_count(pairs.size()) / capped_count(counters.matched);
  }
  MatchDiagnostics& d = result.diagnostics;
  d.eligible_cases = eligible;
  d.cases_without_candidates = counters.without_candidates;
  d.cases_with_too_few_candidates = counters.too_few_candidates;
  d.matched_cases = counters.matched;
  d.pairs = pairs.size();
  tally.add_to(d.rejection_counts, criteria);
  result.pairs = std::move(pairs);
  return result;
}

}  // namespace

std::vector<uint64_t> effective_match_ratios(const MatchingConfig& config,
                                             const std::vector<uint64_t>& ratios) {
  // Ratios 1, 3, 0, 3 become 3, 1; sorting precedes unique because it drops only adjacent repeats,
  // and a zero match_ratio fallback leaves no ratios.
  std::vector<uint64_t> out = ratios.empty() ? std::vector<uint64_t>{config.match_ratio} : ratios;
  std::erase(out, uint64_t{0});
  std::sort(out.begin(), out.end(), std::greater<>());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<size_t> eligible_case_indices(const std::vector<RoleTransitionSubject>& subjects,
                                          uint8_t max_case_age_years) {
  std::vector<size_t> cases;
  for (size_t i = 0; i < subjects.size(); ++i) {
    const RoleTransitionSubject& s = subjects[i];
    if (!s.event_date) continue;
    // The event must fall strictly before birth plus the age limit: birth 2000-02-29 with limit 18
    // gives a cut-off of 2018-02-28. A limit that add_months cannot represent drops the subject.
    const auto limit = s.subject.birth_date.add_months(12 * int64_t{max_case_age_years});
    if (limit && *limit > *s.event_date) cases.push_back(i);
  }
  return cases;
}

MatchResult match_cases(const std::vector<RoleTransitionSubject>& subjects,
                        const MatchingConfig& config, uint8_t max_case_age_years,
                        const std::vector<uint64_t>& ratios, brindel::SeededRng rng,
                        std::span<const MatchCriterion* const> extra_criteria) {
  if (const auto error = validate(config)) {
    return refusal_result(subjects.size(), "invalid_criteria:" + std::string(to_string(*error)));
  }
  const std::vector<uint64_t> effective = effective_match_ratios(config, ratios);
  std::vector<size_t> cases = eligible_case_indices(subjects, max_case_age_years);
  sort_cases(subjects, cases);

  std::optional<StrataTable> strata;
  // Without strata columns there is no table, and every case looks in stratum 0 of the index.
  if (!config.strata_columns.empty()) strata.emplace(subjects, config.strata_columns);
  const StrataTable* strata_ptr = strata ? &*strata : nullptr;
  const BirthDateIndex index(subjects, strata_ptr);

  // Tally slots are positions in this combined list, so finish is given the same list.
  std::vector<const MatchCriterion*> criteria(builtin_criteria().begin(), builtin_criteria().end());
  criteria.insert(criteria.end(), extra_criteria.begin(), extra_criteria.end());
  const EngineState state{subjects, config, strata_ptr, criteria};

  UsedControls used_controls(subjects.size());
  UsedKeys used_keys;
  RejectionTally tally(criteria.size());
  RunCounters counters;
  std::vector<MatchPair> pairs;
  std::vector<size_t> window;
  std::vector<size_t> kept;
  for (const size_t c : cases) {
    const RoleTransitionSubject& case_subject = subjects[c];
    candidates_in_window(index, strata_ptr ? strata_ptr->stratum_of(c) : 0,
                         case_subject.subject.birth_date, config.birth_date_window_days, window);
    filter_candidates(state, c, *case_subject.event_date, used_controls, used_keys, window, tally,
                      kept);
    // No candidate survived the window and the criteria; this is counted apart from having some
    // but too few.
    if (kept.empty()) {
      ++counters.without_candidates;
      continue;
    }
    const auto ratio = choose_ratio(effective, kept.size());
    if (!ratio) {
      ++counters.too_few_candidates;
      continue;
    }
    // draw_controls removes the drawn entries from kept.
    for (const size_t control : draw_controls(kept, *ratio, rng)) {
      const MatchSubject& chosen = subjects[control].subject;
      pairs.push_back({case_subject.subject.id, chosen.id});
      // With replacement a control stays open to later cases, so controls_used counts only
      // subjects marked here.
      if (!config.allow_replacement) used_controls.insert(control);
      // Keys are recorded even with replacement allowed; they are views into subjects, which stays
      // alive for the whole call.
      if (const auto key = control_unique_key(chosen, config)) used_keys.insert(*key);
    }
    ++counters.matched;
  }
  // Eligible counts all sorted cases, so unmatched covers those skipped for having no candidates
  // or too few.
  return finish(std::move(pairs), cases.size(), counters, used_controls.size(), tally, criteria);
}

MatchResult match_with_role_transition(const std::vector<RoleTransitionSubject>& subjects,
                                       const MatchingConfig& config,
                                       const RoleTransitionOptions& options, uint64_t seed) {
  brindel::SeededRng rng(seed);
  // Negative windows are refused before any criterion is built; config validation comes later,
  // inside match_cases.
  if (options.parent_birth_date_window_days < 0) {
    return refusal_result(subjects.size(),
                          "invalid_compat_options:negative_parent_birth_date_window");
  }
  const GenderCriterion gender(options.require_same_gender);
  const ParentDateCriterion parents(options.parent_birth_date_window_days, options.parent_date_mode,
                                    options.strict_parent_dates);
  const MatchCriterion* const extras[] = {&gender, &parents};
  return match_cases(subjects, config, options.max_case_age_years, options.match_ratios,
                     std::move(rng), extras);
}

}  // namespace quenby
