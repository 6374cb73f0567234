#include "tolvane/src/panel/combined_panel.hpp"

namespace tolvane {

std::vector<PanelRow> build_combined_panel(const std::vector<PanelRow>& full_rows,
                                           const std::vector<PanelRow>& matched_rows) {
  std::vector<PanelRow> rows;
  rows.reserve(full_rows.size() + matched_rows.size());
  rows.insert(rows.end(), full_rows.begin(), full_rows.end());
  rows.insert(rows.end(), matched_rows.begin(), matched_rows.end());
  return rows;
}

}  // namespace tolvane
