/*
 * Computes the balance rows of four covariates: eligible cases are compared with every person not
 * among them, and matched cases with matched controls. Groups hold pointers into the caller's
 * person list, so that list must outlive them. covariate_balance_rows marks the three id sets once
 * in an IdMarks table and then sorts every person into its groups in a single pass. Numeric
 * covariates go through standardized_mean_difference over the persons whose value is present,
 * categorical ones through max_abs_proportion_difference over their texts.
 */
#include "tolvane/src/matching/covariate_balance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

#include "brindel/src/interner.hpp"

namespace tolvane {
namespace {

using Group = std::vector<const CohortPerson*>;

// Keeps person order; wanted true keeps the persons whose id the set holds, false keeps the rest,
// so persons sharing an id are all kept or all dropped.
std::vector<const CohortPerson*> select_by_ids(const std::vector<CohortPerson>& persons,
                                               const IdSet& ids, bool wanted) {
  std::vector<const CohortPerson*> out;
  for (const CohortPerson& p : persons) {
    if (ids.find(p.person_id).has_value() == wanted) out.push_back(&p);
  }
  return out;
}

// The ids of a few small sets, each with one bit per set that holds it: a person's id is
// looked up once for every group instead of once per group.
class IdMarks {
 public:
  // The size passed is an upper bound on distinct ids: an id held by several sets is interned once
  // and only leaves room unused.
  explicit IdMarks(size_t ids) { marks_.reserve(ids); }

  // intern adds an entry only for an id not seen before and returns its number, so marking twice
  // is harmless. The stored view must stay valid as long as the marks are read.
  void mark(std::string_view id, uint8_t bit) {
    marks_[marks_.intern(id, [&] { return IdMark{id}; }).first].bits |= bit;
  }
  void mark_all(const IdSet& ids, uint8_t bit) {
    for (const std::string& id : ids) mark(id, bit);
  }

  // An id held by none of the sets gets 0, so it counts as neither eligible nor matched.
  uint8_t marks(std::string_view id) const {
    const auto number = marks_.find(id);
    return number ? marks_[*number].bits : 0;
  }

 private:
  struct IdMark {
    std::string_view id;
    uint8_t bits = 0;
  };
  struct IdOf {
    std::string_view operator()(const IdMark& mark) const { return mark.id; }
  };

  brindel::Interner<IdMark, IdOf> marks_;
};

struct Moments {
  double mean = 0.0;
  double variance = 0.0;
};

// Mean and sample variance with divisor n - 1; a single value gets variance 0. Example: {1, 3}
// gives mean 2, squares 2, variance 2. standardized_mean_difference calls it only with non-empty
// spans.
Moments sample_moments(std::span<const double> values) {
  const auto n = static_cast<double>(values.size());
  double sum = 0.0;
  for (const double x : values) sum += x;
  const double mean = sum / n;
  if (values.size() < 2) return {mean, 0.0};
  double squares = 0.0;
  for (const double x : values) squares += (x - mean) * (x - mean);
  return {mean, squares / (n - 1.0)};
}

// Absent values are skipped, so the two sides of a row may average over fewer persons than their
// groups hold.
template <class Field>
std::vector<double> numeric_values(const Group& group, Field field) {
  std::vector<double> values;
  values.reserve(group.size());
  for (const CohortPerson* p : group) {
    if (const std::optional<int32_t>& v = (*p).*field) values.push_back(static_cast<double>(*v));
  }
  return values;
}

// Every person contributes, including those with an empty text; the views point into the persons.
template <class Field>
std::vector<std::string_view> text_values(const Group& group, Field field) {
  std::vector<std::string_view> values;
  values.reserve(group.size());
  for (const CohortPerson* p : group) values.push_back((*p).*field);
  return values;
}

// Keys are views into the persons' texts, not copies, so the counts live no longer than the
// persons.
std::unordered_map<std::string_view, uint64_t> count_texts(
    std::span<const std::string_view> values) {
  std::unordered_map<std::string_view, uint64_t> counts;
  for (const std::string_view v : values) ++counts[v];
  return counts;
}

// smd_before compares eligible cases with all other persons, smd_after compares matched cases with
// matched controls.
template <class Field>
MatchingBalanceRow numeric_row(const char* name, Field field, const Group& cases,
                               const Group& others, const Group& matched_cases,
                               const Group& matched_controls) {
  return {name, "numeric",
          standardized_mean_difference(numeric_values(cases, field), numeric_values(others, field)),
          standardized_mean_difference(numeric_values(matched_cases, field),
                                       numeric_values(matched_controls, field))};
}

// Same before and after layout, but each value is the largest gap in share over all texts of the
// field.
template <class Field>
MatchingBalanceRow categorical_row(const char* name, Field field, const Group& cases,
                                   const Group& others, const Group& matched_cases,
                                   const Group& matched_controls) {
  return {name, "categorical_max_abs_diff",
          max_abs_proportion_difference(text_values(cases, field), text_values(others, field)),
          max_abs_proportion_difference(text_values(matched_cases, field),
                                        text_values(matched_controls, field))};
}

}  // namespace

std::vector<const CohortPerson*> persons_with_ids(const std::vector<CohortPerson>& persons,
                                                  const IdSet& ids) {
  // An empty set returns no persons without scanning them.
  if (ids.empty()) return {};
  return select_by_ids(persons, ids, true);
}

std::vector<const CohortPerson*> persons_without_ids(const std::vector<CohortPerson>& persons,
                                                     const IdSet& ids) {
  return select_by_ids(persons, ids, false);
}

// Example: cases {1, 3} have mean 2 and variance 2, others {5, 7} have mean 6 and variance 2. The
// pooled variance is 2, the spread about 1.414, and the result about -2.83.
double standardized_mean_difference(std::span<const double> cases, std::span<const double> others) {
  if (cases.empty() || others.empty()) return 0.0;
  const Moments a = sample_moments(cases);
  const Moments b = sample_moments(others);
  // When either variance exceeds half the largest double, the halves are added separately, so the
  // sum cannot overflow to infinity before it is halved.
  constexpr double kHalfMax = std::numeric_limits<double>::max() / 2.0;
  const double pooled = std::abs(a.variance) > kHalfMax || std::abs(b.variance) > kHalfMax
                            ? a.variance / 2.0 + b.variance / 2.0
                            : (a.variance + b.variance) / 2.0;
  const double spread = std::sqrt(pooled);
  // Zero spread (every value equal on both sides) or a non-finite one (a NaN or infinite variance)
  // gives 0.0 instead of a quotient.
  if (pooled == 0.0 || !std::isfinite(spread)) return 0.0;
  return (a.mean - b.mean) / spread;
}

// Each side's share of a text is its count over that side's size, and a text missing on one side
// has share 0 there. Example: cases {M, M, F} against others {F} give M 2/3 against 0 and F 1/3
// against 1, so the result is 2/3.
double max_abs_proportion_difference(std::span<const std::string_view> cases,
                                     std::span<const std::string_view> others) {
  if (cases.empty() && others.empty()) return 0.0;
  const auto counts_a = count_texts(cases);
  const auto counts_b = count_texts(others);
  // An empty side has no texts. The floor of 1 only keeps its size off zero; all its shares are 0,
  // so the other side's shares decide the result.
  const double size_a = std::max<double>(1.0, static_cast<double>(cases.size()));
  const double size_b = std::max<double>(1.0, static_cast<double>(others.size()));
  double largest = 0.0;
  auto visit = [&](std::string_view text) {
    const auto a = counts_a.find(text);
    const auto b = counts_b.find(text);
    const double share_a = a == counts_a.end() ? 0.0 : static_cast<double>(a->second) / size_a;
    const double share_b = b == counts_b.end() ? 0.0 : static_cast<double>(b->second) / size_b;
    largest = std::max(largest, std::abs(share_a - share_b));
  };
  // Visiting the texts of both maps counts a text seen on one side only; texts on both sides are
  // simply visited twice.
  for (const auto& [text, count] : counts_a) visit(text);
  for (const auto& [text, count] : counts_b) visit(text);
  return largest;
}

std::vector<MatchingBalanceRow> covariate_balance_rows(
    const std::vector<CohortPerson>& persons,
    const std::vector<const CohortPerson*>& eligible_cases, const IdSet& matched_case_ids,
    const IdSet& matched_control_ids) {
  // The same groups as persons_without_ids / persons_with_ids, from one pass over the persons.
  constexpr uint8_t kEligible = 1;
  constexpr uint8_t kMatchedCase = 2;
  constexpr uint8_t kMatchedControl = 4;
  IdMarks marks(eligible_cases.size() + matched_case_ids.size() + matched_control_ids.size());
  // Eligible cases are marked by id, so any person whose id equals an eligible case's id is also
  // kept out of others.
  for (const CohortPerson* p : eligible_cases) marks.mark(p->person_id, kEligible);
  marks.mark_all(matched_case_ids, kMatchedCase);
  marks.mark_all(matched_control_ids, kMatchedControl);
  Group others;
  Group matched_cases;
  Group matched_controls;
  others.reserve(persons.size());
  matched_cases.reserve(matched_case_ids.size());
  matched_controls.reserve(matched_control_ids.size());
  // One lookup per person fills all three groups. others takes every person not marked eligible,
  // matched controls included, and a person whose id is in both matched sets joins both matched
  // groups.
  for (const CohortPerson& p : persons) {
    const uint8_t bits = marks.marks(p.person_id);
    if ((bits & kEligible) == 0) others.push_back(&p);
    if ((bits & kMatchedCase) != 0) matched_cases.push_back(&p);
    if ((bits & kMatchedControl) != 0) matched_controls.push_back(&p);
  }
  const Group& cases = eligible_cases;
  return {
      numeric_row("birth_year", &CohortPerson::birth_year, cases, others, matched_cases,
                  matched_controls),
      numeric_row("age_at_scd", &CohortPerson::age_at_scd, cases, others, matched_cases,
                  matched_controls),
      categorical_row("sex", &CohortPerson::sex, cases, others, matched_cases, matched_controls),
      categorical_row("municipality", &CohortPerson::municipality, cases, others, matched_cases,
                      matched_controls),
  };
}

}  // namespace tolvane
