/*
 * Sums person-year counts and cell costs for each cohort, year, SCD group and age band in an
 * ordered map, then emits one row per key in map order.
 */
#include "tolvane/src/tables/descriptive_ageband.hpp"

#include <compare>
#include <map>

#include "tolvane/src/tables/descriptive_cell_key.hpp"

namespace tolvane {
namespace {

// The rank of a band's text in byte order.
uint8_t text_rank(AgeBand band) {
  // Ranks each band by the byte order of its text, so the map sorts bands as their texts sort;
  // Missing, and any value not listed, takes rank 4 and sorts last.
  switch (band) {
    case AgeBand::Age0To5:
      return 0;
    case AgeBand::Age12To17:
      return 1;
    case AgeBand::Age18Plus:
      return 2;
    case AgeBand::Age6To11:
      return 3;
    case AgeBand::Missing:
      break;
  }
  return 4;
}

struct AgeBandKey {
  CohortYearGroup cell;
  uint8_t band_rank = 0;
  AgeBand band = AgeBand::Missing;  // follows from band_rank
  friend auto operator<=>(const AgeBandKey&, const AgeBandKey&) = default;
};

struct AgeBandSum {
  uint64_t count = 0;
  double sum = 0.0;
};

}  // namespace

std::vector<DescriptiveAgeBandRow> build_ageband_by_scd(std::span<const PanelRow> panel) {
  return build_ageband_by_scd(DescriptivePanel(panel));
}

std::vector<DescriptiveAgeBandRow> build_ageband_by_scd(const DescriptivePanel& panel) {
  std::map<AgeBandKey, AgeBandSum> cells;
  const std::span<const PanelRow> panel_rows = panel.rows();
  // These are the panel's precomputed cell costs, indexed in step with the rows.
  const std::span<const double> costs = panel.row_costs();
  for (size_t i = 0; i < panel_rows.size(); ++i) {
    const PanelRow& r = panel_rows[i];
    const AgeBand band = r.age_band();
    const AgeBandKey key{{r.member->cohort_type, r.year, r.is_case()}, text_rank(band), band};
    // operator[] creates a zeroed sum the first time a key is seen.
    AgeBandSum& cell = cells[key];
    ++cell.count;
    cell.sum += costs[i];
  }
  std::vector<DescriptiveAgeBandRow> rows;
  rows.reserve(cells.size());
  for (const auto& [key, cell] : cells) {
    DescriptiveAgeBandRow& row = rows.emplace_back();
    row.cohort_type = cohort_text(key.cell.cohort);
    row.year = key.cell.year;
    row.group = group_text(key.cell.is_case);
    // The band's text comes from band, not from band_rank.
    row.age_band = age_band_text(key.band);
    row.person_years = cell.count;
    row.total_cost = cell.sum;
    row.mean_cost = cell.count == 0 ? 0.0 : cell.sum / static_cast<double>(cell.count);
  }
  return rows;
}

}  // namespace tolvane
