#pragma once
// The protocol's model tables: adjusted mean differences with bootstrap intervals for the
// annual, cumulative and component endpoints of the matched panel.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

struct ProtocolModelRow {
  std::string endpoint;
  std::optional<std::string> component = std::nullopt;
  std::optional<double> discount_rate = std::nullopt;
  std::string model;
  uint64_t n_rows = 0;
  uint64_t n_positive = 0;
  // NaN when the fit failed or the sample was empty.
  double adjusted_mean_diff = 0.0;
  std::optional<double> ci_low = std::nullopt;
  std::optional<double> ci_high = std::nullopt;
};
TOLVANE_ROW(ProtocolModelRow, endpoint, component, discount_rate, model, n_rows, n_positive,
            adjusted_mean_diff, ci_low, ci_high)

struct ProtocolModelTables {
  std::vector<ProtocolModelRow> annual;
  std::vector<ProtocolModelRow> cumulative;
  std::vector<ProtocolModelRow> component;
};

// The endpoints run side by side on the pool; the tables are the same for any worker count.
ProtocolModelTables run_protocol_models(std::span<const PanelRow> matched_panel,
                                        const RunConfig& config, brindel::WorkerPool& pool);

}  // namespace tolvane
