#pragma once
// Costs by attained-age band within each cohort, year and SCD group.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/tables/descriptive_panel.hpp"

namespace tolvane {

struct DescriptiveAgeBandRow {
  std::string cohort_type;
  int32_t year = 0;
  std::string group;
  std::string age_band;
  uint64_t person_years = 0;
  double total_cost = 0.0;
  double mean_cost = 0.0;
};
TOLVANE_ROW(DescriptiveAgeBandRow, cohort_type, year, group, age_band, person_years, total_cost,
            mean_cost)

// Bands within a cell come in byte order of their texts: "0-5", "12-17", "18+", "6-11",
// "missing".
std::vector<DescriptiveAgeBandRow> build_ageband_by_scd(std::span<const PanelRow> panel);
// The same on a panel whose cell costs are taken once for several tables.
std::vector<DescriptiveAgeBandRow> build_ageband_by_scd(const DescriptivePanel& panel);

}  // namespace tolvane
