/*
 * Sums each row's four cost components per cohort, year and group, scaling each by the row's year
 * fraction. It then turns every cell into four rows, whose share and mean are taken from the
 * matching annual-table row. The cells come from an ordered CohortYearGroup map, so the rows
 * follow cohort, year and group, with the components in a fixed order within each cell. The annual
 * rows are reached only through a hash index keyed by their texts.
 */
#include "tolvane/src/tables/descriptive_component.hpp"

#include <array>
#include <map>
#include <string_view>
#include <unordered_map>

#include "brindel/src/interner.hpp"
#include "tolvane/src/tables/descriptive_cell_key.hpp"

namespace tolvane {
namespace {

// Kept in step with component_costs, so position i names the i-th summed component.
constexpr std::array<std::string_view, 4> kComponentTexts = {"lpr", "lmdb", "primary_care",
                                                             "hospital_drugs"};

std::array<double, 4> component_costs(const PanelRow& r) {
  return {r.lpr_cost(), r.lmdb_cost(), r.primary_care_cost(), r.hospital_drugs_cost()};
}

struct AnnualKey {
  // The index keys are string_views into the annual rows' strings, so the index must not outlive
  // `annual`.
  std::string_view cohort;
  int32_t year = 0;
  std::string_view group;
  bool operator==(const AnnualKey&) const = default;
};

struct AnnualKeyHash {
  size_t operator()(const AnnualKey& k) const {
    return brindel::hash_fields(k.cohort, k.year, k.group);
  }
};

struct AnnualTotals {
  double total_cost = 0.0;
  uint64_t person_years = 0;
};

// A later row of a key replaces an earlier one.
std::unordered_map<AnnualKey, AnnualTotals, AnnualKeyHash> index_annual(
    const std::vector<DescriptiveAnnualRow>& annual) {
  std::unordered_map<AnnualKey, AnnualTotals, AnnualKeyHash> index;
  for (const DescriptiveAnnualRow& a : annual) {
    index[AnnualKey{a.cohort_type, a.year, a.group}] = {a.total_cost, a.person_years};
  }
  return index;
}

}  // namespace

ComponentSums sum_components(std::span<const PanelRow> panel) {
  // Each component keeps its own running sum, added in panel order.
  ComponentSums cells;
  for (const PanelRow& r : panel) {
    // operator[] starts a new cell at four zeros.
    std::array<double, 4>& sums = cells[{r.member->cohort_type, r.year, r.is_case()}];
    const std::array<double, 4> costs = component_costs(r);
    for (size_t i = 0; i < costs.size(); ++i) sums[i] += cell_cost(costs[i], r.year_fraction);
  }
  return cells;
}

std::vector<DescriptiveComponentRow> build_component_by_scd(
    std::span<const PanelRow> panel, const std::vector<DescriptiveAnnualRow>& annual) {
  return build_component_rows(sum_components(panel), annual);
}

std::vector<DescriptiveComponentRow> build_component_rows(
    const ComponentSums& cells, const std::vector<DescriptiveAnnualRow>& annual) {
  const auto annual_index = index_annual(annual);
  std::vector<DescriptiveComponentRow> rows;
  rows.reserve(cells.size() * kComponentTexts.size());
  for (const auto& [key, sums] : cells) {
    // The lookup uses the same texts that the annual table writes. A cell with no annual row still
    // gets its four rows, with share and mean left at 0.
    const auto it = annual_index.find({cohort_text(key.cohort), key.year, group_text(key.is_case)});
    for (size_t i = 0; i < sums.size(); ++i) {
      DescriptiveComponentRow& row = rows.emplace_back();
      row.cohort_type = cohort_text(key.cohort);
      row.year = key.year;
      row.group = group_text(key.is_case);
      row.component = kComponentTexts[i];
      row.total_cost = sums[i];
      if (it == annual_index.end()) continue;
      const AnnualTotals& totals = it->second;
      // A zero, negative or NaN annual total gives a share of 0; otherwise a component sum of 300
      // in a total of 1200 gives 0.25.
      row.share_of_group = totals.total_cost > 0.0 ? sums[i] / totals.total_cost : 0.0;
      // The mean divides by the annual row's person-years, not by any count of component rows.
      row.mean_cost =
          totals.person_years == 0 ? 0.0 : sums[i] / static_cast<double>(totals.person_years);
    }
  }
  return rows;
}

}  // namespace tolvane
