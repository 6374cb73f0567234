#include "tolvane/src/panel/combined_panel.hpp"

namespace tolvane {

std::vector<PanelRow> build_combined_panel(std::vector<PanelRow> full_rows,
                                           const std::vector<PanelRow>& matched_rows) {
  full_rows.insert(full_rows.end(), matched_rows.begin(), matched_rows.end());
  return full_rows;
}

}  // namespace tolvane
