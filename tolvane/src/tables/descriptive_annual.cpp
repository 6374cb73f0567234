#include "tolvane/src/tables/descriptive_annual.hpp"

#include <compare>
#include <map>
#include <string_view>
#include <unordered_map>

#include "tolvane/src/tables/cost_cell.hpp"
#include "tolvane/src/tables/descriptive_cell_key.hpp"
#include "tolvane/src/tables/median.hpp"

namespace tolvane {
namespace {

struct SexKey {
  CohortYearGroup cell;
  std::string_view sex;  // refers to the panel's person
  friend auto operator<=>(const SexKey&, const SexKey&) = default;
};

template <class Key>
struct Aggregate {
  std::map<Key, CostCell> cells;
  std::unordered_map<uint64_t, double> share_totals;
};

// One pass in panel order: every cell's costs, units and sum, and the running total of
// every share key.
template <class Key, class KeyOf, class ShareKeyOf>
Aggregate<Key> aggregate(std::span<const PanelRow> panel, const PanelUnits& units, KeyOf key_of,
                         ShareKeyOf share_key_of) {
  Aggregate<Key> agg;
  PanelUnits::Reader unit_of_row(units);
  for (const PanelRow& row : panel) {
    const double cost = cell_cost(row.total_cost(), row.year_fraction);
    agg.cells[key_of(row)].add(unit_of_row.next(), cost);
    agg.share_totals[share_key_of(row)] += cost;
  }
  return agg;
}

double ratio_or_zero(double value, uint64_t count) {
  return count == 0 ? 0.0 : value / static_cast<double>(count);
}

// Also fails for a NaN total, which gives no share.
double share_of(double value, double total) {
  return total > 0.0 ? value / total : 0.0;
}

template <class Row>
void fill_measures(Row& row, CostCell& cell, double share_total) {
  row.persons = cell.unit_ids.size();
  row.person_years = cell.costs.size();
  row.total_cost = cell.total;
  row.mean_cost = ratio_or_zero(cell.total, row.person_years);
  row.mean_cost_per_person = ratio_or_zero(cell.total, row.persons);
  row.median_cost = median(cell.costs);
  row.share_of_total = share_of(cell.total, share_total);
}

uint64_t cohort_year_share_key(const CohortYearGroup& cell) {
  return CohortYearGroup{cell.cohort, cell.year, false}.packed();
}

// Keyed by cohort, a year-like value of the row and group; shared by cohort and year.
template <class YearOf>
std::vector<DescriptiveAnnualRow> build_by_year(std::span<const PanelRow> panel,
                                                const PanelUnits& units, YearOf year_of) {
  const auto key_of = [&](const PanelRow& r) {
    return CohortYearGroup{r.member->cohort_type, year_of(r), r.is_case()};
  };
  auto agg = aggregate<CohortYearGroup>(
      panel, units, key_of, [&](const PanelRow& r) { return cohort_year_share_key(key_of(r)); });
  std::vector<DescriptiveAnnualRow> rows;
  rows.reserve(agg.cells.size());
  for (auto& [key, cell] : agg.cells) {
    DescriptiveAnnualRow& row = rows.emplace_back();
    row.cohort_type = cohort_text(key.cohort);
    row.year = key.year;
    row.group = group_text(key.is_case);
    fill_measures(row, cell, agg.share_totals.at(cohort_year_share_key(key)));
  }
  return rows;
}

}  // namespace

std::vector<DescriptiveAnnualRow> build_annual_by_scd(std::span<const PanelRow> panel,
                                                      const PanelUnits& units) {
  return build_by_year(panel, units, [](const PanelRow& r) { return r.year; });
}

std::vector<DescriptiveAnnualRow> build_followup_annual_by_scd(std::span<const PanelRow> panel,
                                                               const PanelUnits& units) {
  return build_by_year(panel, units, [](const PanelRow& r) { return r.years_since_index(); });
}

std::vector<DescriptiveAnnualSexRow> build_annual_sex_by_scd(std::span<const PanelRow> panel,
                                                             const PanelUnits& units) {
  const auto key_of = [](const PanelRow& r) {
    return SexKey{{r.member->cohort_type, r.year, r.is_case()}, r.sex()};
  };
  auto agg = aggregate<SexKey>(panel, units, key_of,
                               [&](const PanelRow& r) { return key_of(r).cell.packed(); });
  std::vector<DescriptiveAnnualSexRow> rows;
  rows.reserve(agg.cells.size());
  for (auto& [key, cell] : agg.cells) {
    DescriptiveAnnualSexRow& row = rows.emplace_back();
    row.cohort_type = cohort_text(key.cell.cohort);
    row.year = key.cell.year;
    row.group = group_text(key.cell.is_case);
    row.sex = key.sex;
    fill_measures(row, cell, agg.share_totals.at(key.cell.packed()));
  }
  return rows;
}

std::vector<DescriptiveAnnualRow> build_annual_by_scd(std::span<const PanelRow> panel) {
  return build_annual_by_scd(panel, PanelUnits(panel));
}

std::vector<DescriptiveAnnualRow> build_followup_annual_by_scd(std::span<const PanelRow> panel) {
  return build_followup_annual_by_scd(panel, PanelUnits(panel));
}

std::vector<DescriptiveAnnualSexRow> build_annual_sex_by_scd(std::span<const PanelRow> panel) {
  return build_annual_sex_by_scd(panel, PanelUnits(panel));
}

}  // namespace tolvane
