#pragma once
// The cost-weight metadata table: how each cost component's cost was formed in this run.
#include <string>
#include <vector>

#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

struct PlaceholderMetaRow {
  std::string component;
  std::string monetary_status;
  std::string formula;
};
TOLVANE_ROW(PlaceholderMetaRow, component, monetary_status, formula)

// The four fixed rows (lpr, lmdb, primary_care, hospital_drugs) with this run's weights.
std::vector<PlaceholderMetaRow> build_placeholder_metadata(const RunConfig& config);

}  // namespace tolvane
