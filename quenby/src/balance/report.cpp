/*
 * Builds the covariate balance report from four pointer groups: all cases, all comparison
 * subjects, and the cases and controls named by the match pairs. Covariate names come from the
 * first two groups. Each name becomes either a numeric row of means and standardized differences
 * or a categorical row of per-level proportions with Cramér's V. A name is numeric when the first
 * subject holding it, scanning cases and then the comparison group, holds a double. Group pointers
 * and map keys point into the caller's subject vectors, so those vectors must outlive every group.
 */
#include "quenby/src/balance/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "quenby/src/matching/capped_count.hpp"

namespace quenby {
namespace {

using Group = std::vector<const MatchSubject*>;

// Cases, comparison group, matched cases, matched controls.
struct Groups {
  std::array<Group, 4> all;
};

Group pointers_to(const std::vector<MatchSubject>& subjects) {
  Group group;
  group.reserve(subjects.size());
  for (const MatchSubject& s : subjects) group.push_back(&s);
  return group;
}

std::unordered_map<std::string_view, const MatchSubject*> by_id(
    const std::vector<MatchSubject>& subjects) {
  std::unordered_map<std::string_view, const MatchSubject*> map;
  // Keys view the subjects' id strings, so the map is usable only while `subjects` lives
  // unchanged.
  for (const MatchSubject& s : subjects) map[s.id] = &s;  // the later subject wins
  return map;
}

Groups build_groups(const std::vector<MatchSubject>& cases,
                    const std::vector<MatchSubject>& comparison, const MatchResult& result) {
  Groups groups{{pointers_to(cases), pointers_to(comparison), {}, {}}};
  const auto case_map = by_id(cases);
  const auto control_map = by_id(comparison);
  // A case paired with several controls is pushed once per pair, so after-matching statistics
  // weight it by its number of controls.
  for (const MatchPair& pair : result.pairs) {
    if (auto it = case_map.find(pair.case_id); it != case_map.end()) {
      groups.all[2].push_back(it->second);
    }
    if (auto it = control_map.find(pair.control_id); it != control_map.end()) {
      groups.all[3].push_back(it->second);
    }
  }
  return groups;
}

std::vector<std::string> covariate_names(const Groups& groups) {
  std::vector<std::string> names;
  // Only the two full groups are scanned, because the matched groups point at the same subjects
  // and add no names.
  for (int g = 0; g < 2; ++g) {
    for (const MatchSubject* s : groups.all[g]) {
      for (const auto& [name, value] : s->covariates) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool is_numeric(const Groups& groups, const std::string& name) {
  for (int g = 0; g < 2; ++g) {
    for (const MatchSubject* s : groups.all[g]) {
      if (const CovariateValue* v = s->covariates.find(name)) {
        // Only the first occurrence decides; a later non-double value under a numeric name is
        // skipped by moments.
        return std::holds_alternative<double>(*v);
      }
    }
  }
  return false;
}

struct Moments {
  double mean = 0.0;
  double variance = 0.0;
};

Moments moments(const Group& group, const std::string& name) {
  std::vector<double> values;
  for (const MatchSubject* s : group) {
    const CovariateValue* v = s->covariates.find(name);
    // Non-double and non-finite values are left out, so the count covers only the usable values.
    if (v && std::holds_alternative<double>(*v) && std::isfinite(std::get<double>(*v))) {
      values.push_back(std::get<double>(*v));
    }
  }
  // A group with no usable value reports mean 0 and variance 0.
  if (values.empty()) return {};
  const double count = capped_count(values.size());
  double sum = 0.0;
  for (const double x : values) sum += x;
  const double mean = sum / count;
  double squares = 0.0;
  for (const double x : values) squares += (x - mean) * (x - mean);
  // This is the population variance, dividing by n; for values 1 and 3, mean 2 and variance
  // (1+1)/2 = 1.
  return {mean, squares / count};
}

double standardized_difference(const Moments& a, const Moments& b) {
  const double pooled = (a.variance + b.variance) * 0.5;
  // When both variances are zero, including two empty groups, the difference is reported as 0 even
  // if the means differ. For example, means 1 and 0 with variances 1 and 3 give a pooled variance
  // of 2 and a difference of 1/sqrt(2) ≈ 0.707.
  if (pooled <= 0.0) return 0.0;
  return (a.mean - b.mean) / std::sqrt(pooled);
}

NumericBalanceRow numeric_row(const Groups& groups, const std::string& name) {
  std::array<Moments, 4> m;
  for (size_t g = 0; g < 4; ++g) m[g] = moments(groups.all[g], name);
  return {name,
          m[0].mean,
          m[1].mean,
          standardized_difference(m[0], m[1]),
          m[2].mean,
          m[3].mean,
          standardized_difference(m[2], m[3])};
}

std::string level_text(const CovariateValue& value) {
  // Every double is filed under the single level "numeric"; a value that is neither double nor
  // string reads as "missing".
  if (std::holds_alternative<double>(value)) return "numeric";
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return "missing";
}

std::vector<std::string> levels_of(const Groups& groups, const std::string& name) {
  std::vector<std::string> levels;
  for (int g = 0; g < 2; ++g) {
    for (const MatchSubject* s : groups.all[g]) {
      if (const CovariateValue* v = s->covariates.find(name)) levels.push_back(level_text(*v));
    }
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  // At least one level always exists, so a categorical row never has an empty level list.
  if (levels.empty()) levels.push_back("missing");
  return levels;
}

std::vector<uint64_t> level_counts(const Group& group, const std::string& name,
                                   const std::vector<std::string>& levels) {
  std::vector<uint64_t> counts(levels.size(), 0);
  for (const MatchSubject* s : group) {
    const CovariateValue* v = s->covariates.find(name);
    // A subject without the covariate counts as "missing". If "missing" is not among the levels,
    // that subject counts nowhere. The binary search relies on levels being sorted and unique.
    const std::string text = v ? level_text(*v) : "missing";
    const auto it = std::lower_bound(levels.begin(), levels.end(), text);
    if (it != levels.end() && *it == text) ++counts[it - levels.begin()];
  }
  return counts;
}

double share(uint64_t count, size_t group_size) {
  // The denominator is the whole group size, including subjects whose level was not counted, so
  // the shares can sum below 1.
  return group_size == 0 ? 0.0 : capped_count(count) / capped_count(group_size);
}

double share_difference(double pa, double pb) {
  // s = pa(1-pa) + pb(1-pb). For pa = 0.5 and pb = 0.3, s = 0.25 + 0.21 = 0.46, half of it is
  // 0.23, and the result is 0.2/sqrt(0.23) ≈ 0.417.
  const double s = std::fma(pa, 1.0 - pa, (1.0 - pb) * pb);
  if (s * 0.5 <= 0.0) return 0.0;
  return (pa - pb) / std::sqrt(s * 0.5);
}

CategoricalBalanceRow categorical_row(const Groups& groups, const std::string& name) {
  const std::vector<std::string> levels = levels_of(groups, name);
  std::array<std::vector<uint64_t>, 4> counts;
  for (size_t g = 0; g < 4; ++g) counts[g] = level_counts(groups.all[g], name, levels);
  CategoricalBalanceRow row{
      name, {}, cramers_v(counts[0], counts[1]), cramers_v(counts[2], counts[3])};
  for (size_t i = 0; i < levels.size(); ++i) {
    std::array<double, 4> p;
    for (size_t g = 0; g < 4; ++g) p[g] = share(counts[g][i], groups.all[g].size());
    row.levels.push_back({levels[i], p[0], p[1], share_difference(p[0], p[1]), p[2], p[3],
                          share_difference(p[2], p[3])});
  }
  return row;
}

}  // namespace

double cramers_v(const std::vector<uint64_t>& first, const std::vector<uint64_t>& second) {
  uint64_t total_a = 0;
  uint64_t total_b = 0;
  for (const uint64_t a : first) total_a += a;
  for (const uint64_t b : second) total_b += b;
  // A table with no counts in either group gives 0 instead of dividing by zero.
  if (total_a + total_b == 0) return 0.0;
  const double na = capped_count(total_a);
  const double nb = capped_count(total_b);
  const double n = na + nb;
  double chi_square = 0.0;
  // Levels beyond the shorter vector are ignored.
  for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
    const double a = capped_count(first[i]);
    const double b = capped_count(second[i]);
    // A level empty in both groups adds nothing. The 1e-12 floor below keeps each division finite.
    if (a + b <= 0.0) continue;
    const double row = a + b;
    const double expected_a = row * na / n;
    const double expected_b = row * nb / n;
    chi_square += (a - expected_a) * (a - expected_a) / std::max(expected_a, 1e-12);
    chi_square += (b - expected_b) * (b - expected_b) / std::max(expected_b, 1e-12);
  }
  // min(levels - 1, 1) raised to at least 1 is always 1.
  return std::sqrt(chi_square / n);
}

BalanceReport build_balance_report(const std::vector<MatchSubject>& cases,
                                   const std::vector<MatchSubject>& comparison,
                                   const MatchResult& result) {
  const Groups groups = build_groups(cases, comparison, result);
  BalanceReport report;
  // Names arrive sorted, so both row lists come out ascending by covariate.
  for (const std::string& name : covariate_names(groups)) {
    if (is_numeric(groups, name)) {
      report.numeric.push_back(numeric_row(groups, name));
    } else {
      report.categorical.push_back(categorical_row(groups, name));
    }
  }
  return report;
}

}  // namespace quenby
