#pragma once
// A panel as the tables that count persons and take medians read it: every row's unit and
// cell cost (total_cost x year_fraction) taken once, so the cost entries are read once, not
// per table, and the buffers in which a table gathers its cells' costs and units. Made once
// instead of once per table and never grown, the buffers are written into memory already in
// place. The panel itself is only read by the tables, so they may be built side by side.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brindel/src/lasting_ref.hpp"
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

// The memory in which a table gathers its cells' costs and units: hundreds of megabytes on a
// national panel, reused from table to table. Tables built side by side need one each.
class CellBuffers {
 public:
  // Scratch memory for sorting a cell's costs.
  std::vector<double>& sort_scratch() { return sort_scratch_; }

 private:
  friend class DescriptivePanel;
  std::vector<uint32_t> cell_of_row_;
  std::vector<double> costs_;
  std::vector<uint32_t> units_;
  std::vector<double> sort_scratch_;
};

class DescriptivePanel {
 public:
  // Rows with equal unit id texts get equal unit numbers. The rows and their members must
  // outlive this.
  // Built side by side on `pool`.
  explicit DescriptivePanel(brindel::LastingRef<std::span<const PanelRow>> rows,
                            brindel::WorkerPool& pool = brindel::caller_only_pool());

  std::span<const PanelRow> rows() const { return rows_; }
  // The cell cost of each row.
  std::span<const double> row_costs() const { return row_costs_; }

  // Room in `buffers` for each row's cell number, filled by the table before it gathers.
  std::span<uint32_t> cell_numbers(CellBuffers& buffers) const;

  // Each cell's costs and units, in panel order, by the cell numbers filled in (each below
  // cell_count). Valid until the next gather into the same buffers.
  struct Cell {
    std::span<double> costs;
    std::span<uint32_t> units;
  };
  std::vector<Cell> gather(CellBuffers& buffers, size_t cell_count) const;

 private:
  // Rows from the previous run's end up to `end` share `unit`: a member's rows are adjacent,
  // so a panel holds about one run per member.
  struct UnitRun {
    size_t end = 0;
    uint32_t unit = 0;
  };
  std::span<const PanelRow> rows_;
  std::vector<UnitRun> unit_runs_;
  std::vector<double> row_costs_;
};

// The number of distinct values; sorts them when they are not ascending already.
uint64_t distinct_count(std::span<uint32_t> values);

}  // namespace tolvane
