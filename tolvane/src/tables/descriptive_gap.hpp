#pragma once
// The SCD side of each descriptive cell beside its non-SCD side: difference and ratio.
#include <cstdint>
#include <string>
#include <vector>

#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/tables/descriptive_annual.hpp"
#include "tolvane/src/tables/descriptive_component.hpp"

namespace tolvane {

struct DescriptiveGapRow {
  std::string cohort_type;
  int32_t year = 0;
  std::string metric;
  double scd_value = 0.0;
  double non_scd_value = 0.0;
  double diff = 0.0;
  double ratio = 0.0;
};
TOLVANE_ROW(DescriptiveGapRow, cohort_type, year, metric, scd_value, non_scd_value, diff, ratio)

struct DescriptiveComponentGapRow {
  std::string cohort_type;
  int32_t year = 0;
  std::string component;
  double scd_total = 0.0;
  double non_scd_total = 0.0;
  double diff = 0.0;
  double ratio = 0.0;
};
TOLVANE_ROW(DescriptiveComponentGapRow, cohort_type, year, component, scd_total, non_scd_total,
            diff, ratio)

// Three metric rows per cohort-year that has both an "scd" and a "non_scd" annual row.
std::vector<DescriptiveGapRow> build_gap_by_scd(const std::vector<DescriptiveAnnualRow>& annual);

// One row per cohort, year and component with an "scd" row (a missing non-SCD side counts
// as 0); components in byte order.
std::vector<DescriptiveComponentGapRow> build_component_gap_by_scd(
    const std::vector<DescriptiveComponentRow>& components);

}  // namespace tolvane
