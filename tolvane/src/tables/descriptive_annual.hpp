#pragma once
// Annual cost tables by SCD status: by calendar year, by years since the index date, and
// by calendar year and sex.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/tables/descriptive_panel.hpp"

namespace tolvane {

struct DescriptiveAnnualRow {
  std::string cohort_type;
  int32_t year = 0;
  std::string group;
  uint64_t persons = 0;
  uint64_t person_years = 0;
  double total_cost = 0.0;
  double mean_cost = 0.0;
  double mean_cost_per_person = 0.0;
  double median_cost = 0.0;
  double share_of_total = 0.0;
  std::optional<double> mean_cost_ci_low;
  std::optional<double> mean_cost_ci_high;
  std::optional<double> mean_cost_per_person_ci_low;
  std::optional<double> mean_cost_per_person_ci_high;
};
TOLVANE_ROW(DescriptiveAnnualRow, cohort_type, year, group, persons, person_years, total_cost,
            mean_cost, mean_cost_per_person, median_cost, share_of_total, mean_cost_ci_low,
            mean_cost_ci_high, mean_cost_per_person_ci_low, mean_cost_per_person_ci_high)

struct DescriptiveAnnualSexRow {
  std::string cohort_type;
  int32_t year = 0;
  std::string group;
  std::string sex;
  uint64_t persons = 0;
  uint64_t person_years = 0;
  double total_cost = 0.0;
  double mean_cost = 0.0;
  double mean_cost_per_person = 0.0;
  double median_cost = 0.0;
  double share_of_total = 0.0;
  std::optional<double> mean_cost_ci_low;
  std::optional<double> mean_cost_ci_high;
  std::optional<double> mean_cost_per_person_ci_low;
  std::optional<double> mean_cost_per_person_ci_high;
};
TOLVANE_ROW(DescriptiveAnnualSexRow, cohort_type, year, group, sex, persons, person_years,
            total_cost, mean_cost, mean_cost_per_person, median_cost, share_of_total,
            mean_cost_ci_low, mean_cost_ci_high, mean_cost_per_person_ci_low,
            mean_cost_per_person_ci_high)

// Keyed by (cohort, calendar year, group); the shares split each cohort-year.
std::vector<DescriptiveAnnualRow> build_annual_by_scd(std::span<const PanelRow> panel);
// Keyed by (cohort, years since index, group), stored in `year`.
std::vector<DescriptiveAnnualRow> build_followup_annual_by_scd(std::span<const PanelRow> panel);
// Keyed by (cohort, year, group, sex); the shares split each cohort-year-group.
std::vector<DescriptiveAnnualSexRow> build_annual_sex_by_scd(std::span<const PanelRow> panel);

// The same on a panel whose units are numbered once for several tables, gathering the cells
// in `buffers`.
std::vector<DescriptiveAnnualRow> build_annual_by_scd(const DescriptivePanel& panel,
                                                      CellBuffers& buffers);
std::vector<DescriptiveAnnualRow> build_followup_annual_by_scd(const DescriptivePanel& panel,
                                                               CellBuffers& buffers);
std::vector<DescriptiveAnnualSexRow> build_annual_sex_by_scd(const DescriptivePanel& panel,
                                                             CellBuffers& buffers);

}  // namespace tolvane
