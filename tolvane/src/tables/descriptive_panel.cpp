#include "tolvane/src/tables/descriptive_panel.hpp"

#include <algorithm>

#include "tolvane/src/panel/unit_numbering.hpp"
#include "tolvane/src/tables/descriptive_cell_key.hpp"

namespace tolvane {

// The units are numbered once their runs are known, so the numbering's table is made at its
// full size once instead of rehashing every unit id at each doubling. Both the numbering and
// the cost of each row wait on memory more than they compute, so the numbering runs beside
// blocks of the cost pass.
DescriptivePanel::DescriptivePanel(brindel::LastingRef<std::span<const PanelRow>> rows,
                                   brindel::WorkerPool& pool)
    : rows_(rows.get()) {
  const PopulationMember* member = nullptr;
  for (size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].member != member || unit_runs_.empty()) {
      member = rows_[row].member;
      unit_runs_.push_back({row, 0});
    }
    unit_runs_.back().end = row + 1;
  }
  row_costs_.resize(rows_.size());
  brindel::TaskGroup tasks(pool);
  tasks.add([this] {
    UnitNumbering numbering(unit_runs_.size());
    size_t begin = 0;
    for (UnitRun& run : unit_runs_) {
      run.unit = numbering.number_of(*rows_[begin].member);
      begin = run.end;
    }
  });
  constexpr size_t kBlock = size_t{1} << 14;
  tasks.add_blocks(rows_.size(), kBlock, [this](size_t begin, size_t end) {
    for (size_t row = begin; row < end; ++row) {
      row_costs_[row] = cell_cost(rows_[row].total_cost(), rows_[row].year_fraction);
    }
  });
  tasks.wait();
}

std::span<uint32_t> DescriptivePanel::cell_numbers(CellBuffers& buffers) const {
  buffers.cell_of_row_.resize(rows_.size());
  return buffers.cell_of_row_;
}

std::vector<DescriptivePanel::Cell> DescriptivePanel::gather(CellBuffers& buffers,
                                                             size_t cell_count) const {
  const std::vector<uint32_t>& cell_of_row = buffers.cell_of_row_;
  std::vector<size_t> next(cell_count + 1, 0);
  for (const uint32_t cell : cell_of_row) ++next[cell + 1];
  for (size_t cell = 0; cell < cell_count; ++cell) next[cell + 1] += next[cell];
  std::vector<Cell> cells(cell_count);
  std::vector<double>& costs = buffers.costs_;
  std::vector<uint32_t>& units = buffers.units_;
  costs.resize(rows_.size());
  units.resize(rows_.size());
  for (size_t cell = 0; cell < cell_count; ++cell) {
    const size_t size = next[cell + 1] - next[cell];
    cells[cell] = {std::span(costs).subspan(next[cell], size),
                   std::span(units).subspan(next[cell], size)};
  }
  size_t run = 0;
  for (size_t row = 0; row < rows_.size(); ++row) {
    while (unit_runs_[run].end == row) ++run;
    const size_t at = next[cell_of_row[row]]++;
    costs[at] = row_costs_[row];
    units[at] = unit_runs_[run].unit;
  }
  return cells;
}

uint64_t distinct_count(std::span<uint32_t> values) {
  if (!std::ranges::is_sorted(values)) std::ranges::sort(values);
  uint64_t count = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i == 0 || values[i] != values[i - 1]) ++count;
  }
  return count;
}

}  // namespace tolvane
