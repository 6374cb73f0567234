/*
 * Splits the panel into runs of adjacent rows sharing a member pointer and numbers each run's
 * member once, for Reader to replay.
 */
#include "tolvane/src/tables/panel_units.hpp"

#include "tolvane/src/tables/unit_numbering.hpp"

namespace tolvane {

PanelUnits::PanelUnits(std::span<const PanelRow> panel) {
  UnitNumbering numbering;
  const PopulationMember* member = nullptr;
  for (size_t row = 0; row < panel.size(); ++row) {
    if (panel[row].member != member || runs_.empty()) {
      member = panel[row].member;
      runs_.push_back({row, numbering.number_of(*member)});
    }
    runs_.back().end = row + 1;
  }
}

}  // namespace tolvane
