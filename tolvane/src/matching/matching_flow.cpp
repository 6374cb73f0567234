/*
 * Turns cohort persons into role-transition subjects for the quenby library, runs its matching and
 * numbers the resulting pairs per case. Every person with a birth date gets a subject, in person
 * order. Only exposed cases under the current age limit get an event date, so set_max_age can
 * change the limit by rewriting event dates alone. run_matching_flow then adds per-stratum match
 * rates and covariate balance over the eligible cases, which are the exposed cases that also have
 * a birth date.
 */
#include "tolvane/src/matching/matching_flow.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "quenby/src/matching/config.hpp"
#include "quenby/src/matching/subject.hpp"
#include "quenby/src/role_transition/algorithm.hpp"
#include "tolvane/src/matching/covariate_balance.hpp"

namespace tolvane {
namespace {

// Eligibility without the birth-date condition, which every matching subject meets.
bool is_exposed_case(const CohortPerson& p, const RunConfig& config, int32_t max_age) {
  // Each optional is checked before it is read, and both bounds are inclusive: for example
  // min_age_dx 0 and max_age 17 admit ages 0 to 17.
  return p.is_scd && p.first_scd_date && p.age_at_scd && config.min_age_dx <= *p.age_at_scd &&
         *p.age_at_scd <= max_age && p.first_scd_year &&
         config.exposure_start_year <= *p.first_scd_year &&
         *p.first_scd_year <= config.exposure_end_year;
}

std::string gender_letter(const std::string& sex) {
  // Any other text, an empty one included, becomes U.
  if (sex == "male") return "M";
  if (sex == "female") return "F";
  return "U";
}

std::optional<brindel::Date> event_date(const CohortPerson& p, const RunConfig& config,
                                        int32_t max_age) {
  if (is_exposed_case(p, config, max_age)) return p.first_scd_date;
  return std::nullopt;
}

// One year past the largest age at diagnosis, kept within what the library's field holds, so a
// very large age admits every case rather than wrapping round to none.
uint8_t max_case_age_years(int32_t max_age) {
  // Example: max_age 17 gives 18; a negative age clamps to 1 and 300 clamps to 255.
  return static_cast<uint8_t>(std::clamp<int64_t>(int64_t{max_age} + 1, 1, 255));
}

quenby::MatchingConfig matching_config(const RunConfig& config) {
  quenby::MatchingConfig out;
  out.strata_columns = {"sex", "municipality"};
  // Only the first ratio goes here, and an empty list falls back to 1; the full list goes in the
  // role-transition options.
  out.match_ratio = config.match_ratios.empty() ? 1 : config.match_ratios.front();
  out.birth_date_window_days = config.match_caliper_days;
  out.allow_replacement = false;
  return out;
}

quenby::RoleTransitionOptions role_transition_options(const RunConfig& config, int32_t max_age) {
  quenby::RoleTransitionOptions out;
  out.match_ratios = config.match_ratios;
  out.parent_birth_date_window_days = 365;
  out.parent_date_mode = 1;
  out.require_same_gender = true;
  out.strict_parent_dates = false;
  out.max_case_age_years = max_case_age_years(max_age);
  return out;
}

// Example: case C7 and number 2 give C7-002, while numbers from 1000 on print all their digits.
// The buffer holds the 20 digits of the largest 64-bit number.
std::string pair_id(const std::string& case_id, uint64_t number) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%03llu", static_cast<unsigned long long>(number));
  std::string id = case_id;
  id += '-';
  id += digits;
  return id;
}

// Pairs are numbered per case in the order the library returns them. A case's first pair interns
// it and appends a counter, so a counter's index always equals the case's number in
// matched_case_ids. Example: pairs for A, B, A give A-001, B-001, A-002.
void add_pairs(const std::vector<quenby::MatchPair>& pairs, MatchingFlowOutput& out) {
  std::vector<uint64_t> pairs_of_case;  // by the case's number in matched_case_ids
  out.pairs.reserve(pairs.size());
  for (const quenby::MatchPair& pair : pairs) {
    const auto [matched_case, first_pair] = out.matched_case_ids.intern(pair.case_id);
    if (first_pair) pairs_of_case.push_back(0);
    const uint64_t number = ++pairs_of_case[matched_case];
    out.pairs.push_back({pair_id(pair.case_id, number), pair.case_id, pair.control_id});
    // Each control is kept once, however many pairs hold it.
    out.matched_control_ids.intern(pair.control_id);
  }
}

MatchingOutcomeQcRow qc_row(std::string key, uint64_t total, uint64_t matched) {
  // A stratum without cases gets rate 0 instead of 0/0, and the unmatched count never goes below
  // 0.
  const double rate = total == 0 ? 0.0 : static_cast<double>(matched) / static_cast<double>(total);
  return {std::move(key), total, matched, total > matched ? total - matched : 0, rate};
}

std::vector<MatchingOutcomeQcRow> quality_rows(const std::vector<const CohortPerson*>& eligible,
                                               const IdSet& matched_case_ids) {
  // std::map keeps the strata in key order, so the rows come out sorted by key text, with the all
  // row last.
  std::map<std::string, std::pair<uint64_t, uint64_t>> strata;  // key -> total, matched
  for (const CohortPerson* p : eligible) {
    // Example key: sex=female|municipality=X. The first use of a key starts both counts at 0.
    auto& [total, matched] = strata["sex=" + p->sex + "|municipality=" + p->municipality];
    ++total;
    if (matched_case_ids.find(p->person_id)) ++matched;
  }
  std::vector<MatchingOutcomeQcRow> rows;
  rows.reserve(strata.size() + 1);
  for (auto& [key, counts] : strata) rows.push_back(qc_row(key, counts.first, counts.second));
  // The all row counts every matched case id, whether or not it belongs to an eligible person.
  rows.push_back(qc_row("all", eligible.size(), matched_case_ids.size()));
  return rows;
}

quenby::RoleTransitionSubject matching_subject(const CohortPerson& p, const RunConfig& config,
                                               int32_t max_age) {
  // birth_date is read without a check, so it is called only for persons that have one. sex and
  // municipality become attributes under the names matching_config gives as strata columns.
  quenby::RoleTransitionSubject s{quenby::MatchSubject(p.person_id, *p.birth_date),
                                  event_date(p, config, max_age)};
  s.subject.gender = gender_letter(p.sex);
  s.subject.attributes.set("sex", p.sex);
  s.subject.attributes.set("municipality", p.municipality);
  s.subject.unique_key = p.family_id;
  return s;
}

}  // namespace

std::vector<const CohortPerson*> select_eligible_cases(
    brindel::LastingRef<std::vector<CohortPerson>> persons, const RunConfig& config,
    int32_t max_age) {
  std::vector<const CohortPerson*> cases;
  for (const CohortPerson& p : persons.get()) {
    if (is_exposed_case(p, config, max_age) && p.birth_date) cases.push_back(&p);
  }
  return cases;
}

// Each subject is a copy of its person's texts, independent of every other, so blocks of
// persons are copied side by side into their places, which a first pass finds.
MatchingSubjects::MatchingSubjects(const std::vector<CohortPerson>& persons,
                                   const RunConfig& config, int32_t max_age,
                                   brindel::WorkerPool& pool)
    : max_age_(max_age) {
  // Blocks of 4096 persons. The first pass records how many subjects come before each block, so
  // each worker writes its own range and the list keeps person order. Example: if block 0 holds
  // 3000 persons with birth dates, block 1 starts at subject 3000.
  constexpr size_t kBlock = size_t{1} << 12;
  std::vector<size_t> block_starts;
  size_t count = 0;
  for (size_t i = 0; i < persons.size(); ++i) {
    if (i % kBlock == 0) block_starts.push_back(count);
    if (persons[i].birth_date) ++count;
  }
  // Placeholders make the list full size so workers can assign into it. The count equals the
  // persons with birth dates, so every placeholder is overwritten.
  subjects_.assign(count, quenby::RoleTransitionSubject{quenby::MatchSubject({}, {}), {}});
  brindel::TaskGroup blocks(pool);
  blocks.add_blocks(persons.size(), kBlock, [&](size_t begin, size_t end) {
    auto subject = subjects_.begin() + static_cast<std::ptrdiff_t>(block_starts[begin / kBlock]);
    for (size_t i = begin; i < end; ++i) {
      if (persons[i].birth_date) *subject++ = matching_subject(persons[i], config, max_age_);
    }
  });
  // The workers refer to persons, config, block_starts and subjects_, so they must finish before
  // the constructor returns.
  blocks.wait();
}

void MatchingSubjects::set_max_age(const std::vector<CohortPerson>& persons,
                                   const RunConfig& config, int32_t max_age) {
  max_age_ = max_age;
  auto subject = subjects_.begin();
  // Walks the persons in the same order and with the same birth-date test as the constructor, so
  // each subject meets the person it was built from.
  for (const CohortPerson& p : persons) {
    if (p.birth_date) (subject++)->event_date = event_date(p, config, max_age);
  }
}

MatchingFlowOutput match_subjects(const MatchingSubjects& subjects, const RunConfig& config) {
  const quenby::MatchResult result = quenby::match_with_role_transition(
      subjects.subjects(), matching_config(config),
      role_transition_options(config, subjects.max_age()), config.bootstrap_seed);
  MatchingFlowOutput out;
  add_pairs(result.pairs, out);
  return out;
}

MatchingFlowOutput run_matching_flow(const std::vector<CohortPerson>& persons,
                                     const RunConfig& config, int32_t max_age,
                                     brindel::WorkerPool& pool) {
  // The subjects live only through match_subjects; the output keeps its own copies of the ids.
  MatchingFlowOutput out = match_subjects(MatchingSubjects(persons, config, max_age, pool), config);
  // The same exposure test as the event dates, plus the birth date every subject needs, so these
  // are the cases the matching could see.
  const auto eligible = select_eligible_cases(persons, config, max_age);
  out.qc_rows = quality_rows(eligible, out.matched_case_ids);
  out.balance_rows =
      covariate_balance_rows(persons, eligible, out.matched_case_ids, out.matched_control_ids);
  return out;
}

}  // namespace tolvane
