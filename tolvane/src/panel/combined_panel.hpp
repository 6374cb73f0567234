#pragma once
// The panel the descriptive tables read: every full-cohort row, then every matched row.
#include <vector>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

std::vector<PanelRow> build_combined_panel(const std::vector<PanelRow>& full_rows,
                                           const std::vector<PanelRow>& matched_rows);

}  // namespace tolvane
