#pragma once
// The panel the descriptive tables read: every full-cohort row, then every matched row.
// The full-cohort panel is not needed afterwards, so it is taken by value: moving it in
// reuses its storage instead of copying tens of millions of rows.
#include <vector>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

std::vector<PanelRow> build_combined_panel(std::vector<PanelRow> full_rows,
                                           const std::vector<PanelRow>& matched_rows);

}  // namespace tolvane
