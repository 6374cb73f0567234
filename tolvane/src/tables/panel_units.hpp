#pragma once
// The unit of every row of a panel, numbered once for all the tables that count persons:
// numbering a national panel's units costs a hash lookup per member, worth doing once
// rather than once per table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

class PanelUnits {
  // Rows from the previous run's end up to `end` share `unit`: a member's rows are adjacent,
  // so a panel holds about one run per member.
  struct Run {
    size_t end = 0;
    uint32_t unit = 0;
  };

 public:
  // Rows with equal unit id texts get equal numbers. The panel's members must outlive this.
  explicit PanelUnits(std::span<const PanelRow> panel);

  // The numbers of the rows, read in panel order, each row once.
  class Reader {
   public:
    explicit Reader(const PanelUnits& units) : runs_(units.runs_) {}
    uint32_t next() {
      while (row_ == runs_[run_].end) ++run_;
      ++row_;
      return runs_[run_].unit;
    }

   private:
    std::span<const Run> runs_;
    size_t run_ = 0;
    size_t row_ = 0;
  };

 private:
  std::vector<Run> runs_;
};

}  // namespace tolvane
