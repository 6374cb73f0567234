/*
 * Pairs each SCD row with the non-SCD row of the same cohort and year, and for the component table
 * the same component as well. For each pair it reports both values, their difference and their
 * ratio. The inputs are indexed in hash maps whose string_view keys refer to the input rows'
 * texts, so the input vectors must outlive each call. The output follows the ascending order of
 * the SCD keys.
 */
#include "tolvane/src/tables/descriptive_gap.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <string_view>
#include <unordered_map>

#include "brindel/src/interner.hpp"

namespace tolvane {
namespace {

// Any denominator other than 0.0 or -0.0 divides, so a NaN one gives NaN.
double gap_ratio(double value, double denominator) {
  // For example, 300 over 200 gives 1.5, while a zero non-SCD value gives 0 instead of an
  // infinity.
  return denominator != 0.0 ? value / denominator : 0.0;
}

// Keys refer to the texts of the input rows.
struct CohortYear {
  std::string_view cohort;
  int32_t year = 0;
  friend auto operator<=>(const CohortYear&, const CohortYear&) = default;
};

struct ComponentKey {
  CohortYear cohort_year;
  std::string_view component;
  friend auto operator<=>(const ComponentKey&, const ComponentKey&) = default;
};

struct GroupKeyHash {
  size_t operator()(const CohortYear& k) const { return brindel::hash_fields(k.cohort, k.year); }
  size_t operator()(const ComponentKey& k) const {
    return brindel::hash_fields(k.cohort_year.cohort, k.cohort_year.year, k.component);
  }
};

template <class Key, class Value>
using GroupIndex = std::unordered_map<Key, Value, GroupKeyHash>;

// The SCD side's keys, ascending and distinct.
template <class Key, class Value>
std::vector<Key> sorted_keys(const GroupIndex<Key, Value>& index) {
  std::vector<Key> keys;
  keys.reserve(index.size());
  for (const auto& entry : index) keys.push_back(entry.first);
  // Sorting makes the output order independent of the hash maps' iteration order.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

struct Metric {
  std::string_view name;
  // A pointer to member, so that a single loop reads the same field from both rows.
  double DescriptiveAnnualRow::*field;
};
constexpr std::array<Metric, 3> kMetrics = {{
    {"total_cost", &DescriptiveAnnualRow::total_cost},
    {"mean_cost_per_person_year", &DescriptiveAnnualRow::mean_cost},
    {"mean_cost_per_person", &DescriptiveAnnualRow::mean_cost_per_person},
}};

}  // namespace

std::vector<DescriptiveGapRow> build_gap_by_scd(const std::vector<DescriptiveAnnualRow>& annual) {
  GroupIndex<CohortYear, const DescriptiveAnnualRow*> scd;
  GroupIndex<CohortYear, const DescriptiveAnnualRow*> non_scd;
  for (const DescriptiveAnnualRow& a : annual) {
    const CohortYear key{a.cohort_type, a.year};
    // A later row with the same cohort, year and group overwrites an earlier one, and rows whose
    // group is neither text are ignored.
    if (a.group == "scd") scd[key] = &a;
    if (a.group == "non_scd") non_scd[key] = &a;
  }
  std::vector<DescriptiveGapRow> rows;
  for (const CohortYear& key : sorted_keys(scd)) {
    const auto other = non_scd.find(key);
    // A cohort-year with no non-SCD row is skipped entirely, whereas the component table keeps
    // such keys.
    if (other == non_scd.end()) continue;
    const DescriptiveAnnualRow& s = *scd.at(key);
    const DescriptiveAnnualRow& n = *other->second;
    for (const Metric& metric : kMetrics) {
      const double sv = s.*metric.field;
      const double nv = n.*metric.field;
      // Gives three rows per paired cohort-year, in kMetrics order.
      rows.push_back({std::string(key.cohort), key.year, std::string(metric.name), sv, nv, sv - nv,
                      gap_ratio(sv, nv)});
    }
  }
  return rows;
}

std::vector<DescriptiveComponentGapRow> build_component_gap_by_scd(
    const std::vector<DescriptiveComponentRow>& components) {
  GroupIndex<ComponentKey, double> scd;
  GroupIndex<ComponentKey, double> non_scd;
  for (const DescriptiveComponentRow& c : components) {
    const ComponentKey key{{c.cohort_type, c.year}, c.component};
    if (c.group == "scd") scd[key] = c.total_cost;
    if (c.group == "non_scd") non_scd[key] = c.total_cost;
  }
  std::vector<DescriptiveComponentGapRow> rows;
  // Only the SCD keys drive the output, so a non-SCD component with no SCD counterpart gets no
  // row.
  for (const ComponentKey& key : sorted_keys(scd)) {
    const double s = scd.at(key);
    const auto other = non_scd.find(key);
    // A missing non-SCD component counts as 0, so the gap equals the SCD value and the ratio falls
    // to 0.
    const double n = other == non_scd.end() ? 0.0 : other->second;
    rows.push_back({std::string(key.cohort_year.cohort), key.cohort_year.year,
                    std::string(key.component), s, n, s - n, gap_ratio(s, n)});
  }
  return rows;
}

}  // namespace tolvane
