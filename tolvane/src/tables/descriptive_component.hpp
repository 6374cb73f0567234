#pragma once
// Costs split into the four cost components within each cohort, year and SCD group.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/tables/descriptive_annual.hpp"
#include "tolvane/src/tables/descriptive_cell_key.hpp"

namespace tolvane {

struct DescriptiveComponentRow {
  std::string cohort_type;
  int32_t year = 0;
  std::string group;
  std::string component;
  double total_cost = 0.0;
  double share_of_group = 0.0;
  double mean_cost = 0.0;
};
TOLVANE_ROW(DescriptiveComponentRow, cohort_type, year, group, component, total_cost,
            share_of_group, mean_cost)

// Four rows per cohort, year and group with rows, in the order lpr, lmdb, primary_care,
// hospital_drugs; shares and means relate to the matching row of `annual`.
std::vector<DescriptiveComponentRow> build_component_by_scd(
    std::span<const PanelRow> panel, const std::vector<DescriptiveAnnualRow>& annual);

// The same in two steps, so the pass over the panel need not wait for `annual`: the sums of
// each component's cell costs by cohort, year and group, then the rows.
using ComponentSums = std::map<CohortYearGroup, std::array<double, 4>>;
ComponentSums sum_components(std::span<const PanelRow> panel);
std::vector<DescriptiveComponentRow> build_component_rows(
    const ComponentSums& sums, const std::vector<DescriptiveAnnualRow>& annual);

}  // namespace tolvane
