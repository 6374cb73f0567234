#pragma once
// The protocol's primary endpoints on the matched part of a panel: mean annual cost per
// person-year and, per discount rate, mean discounted cumulative cost per matched unit.
#include <optional>
#include <string>
#include <vector>

#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

struct ProtocolPrimaryOutcomeRow {
  std::string endpoint;
  std::optional<double> discount_rate = std::nullopt;
  double scd_value = 0.0;
  double non_scd_value = 0.0;
  double diff = 0.0;
  double ratio = 0.0;
};
TOLVANE_ROW(ProtocolPrimaryOutcomeRow, endpoint, discount_rate, scd_value, non_scd_value, diff,
            ratio)

// The rows whose cohort_type is exactly "matched", in panel order.
std::vector<const PanelRow*> select_matched_panel_rows(const std::vector<PanelRow>& panel);

// The annual row, then one cumulative row per configured rate; empty without matched rows.
std::vector<ProtocolPrimaryOutcomeRow> compute_primary_outcomes(const std::vector<PanelRow>& panel,
                                                                const RunConfig& config);

}  // namespace tolvane
