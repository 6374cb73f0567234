#include "tolvane/src/tables/descriptive_annual.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "brindel/src/interner.hpp"
#include "tolvane/src/tables/descriptive_cell_key.hpp"
#include "tolvane/src/tables/median.hpp"

namespace tolvane {
namespace {

// A row's cell: cohort, a year-like value and side, and in the sex table the position of the
// row's sex label among the labels seen.
struct CellKey {
  CohortYearGroup cell;
  uint32_t sex = 0;

  uint64_t packed() const { return cell.packed() | (uint64_t{sex} << 34); }
};

// The cells of one table, numbered in first-seen order, with their sums and the running
// totals of the share keys, each added in panel order.
class Cells {
 public:
  uint32_t add(const CellKey& key, uint64_t share_key, double cost) {
    const auto [cell, new_cell] = numbers_.intern(key.packed());
    if (new_cell) {
      keys_.push_back(key);
      totals_.push_back(0.0);
    }
    totals_[cell] += cost;
    const auto [share, new_share] = share_numbers_.intern(share_key);
    if (new_share) share_totals_.push_back(0.0);
    share_totals_[share] += cost;
    return cell;
  }

  size_t size() const { return keys_.size(); }
  const CellKey& key(uint32_t cell) const { return keys_[cell]; }
  double total(uint32_t cell) const { return totals_[cell]; }
  double share_total(uint64_t share_key) const {
    return share_totals_[share_numbers_.find(share_key).value()];
  }

 private:
  brindel::Interner<uint64_t> numbers_;  // packed keys, so a probe compares one integer
  std::vector<CellKey> keys_;
  std::vector<double> totals_;
  brindel::Interner<uint64_t> share_numbers_;
  std::vector<double> share_totals_;
};

// One pass in panel order: every row's cell number for the gathering, every cell's sum and
// the running total of every share key.
template <class KeyOf, class ShareKeyOf>
Cells split_into_cells(const DescriptivePanel& panel, CellBuffers& buffers, KeyOf key_of,
                       ShareKeyOf share_key_of) {
  Cells cells;
  const std::span<const PanelRow> rows = panel.rows();
  const std::span<const double> costs = panel.row_costs();
  const std::span<uint32_t> numbers = panel.cell_numbers(buffers);
  for (size_t i = 0; i < rows.size(); ++i) {
    const CellKey key = key_of(rows[i]);
    numbers[i] = cells.add(key, share_key_of(key), costs[i]);
  }
  return cells;
}

double ratio_or_zero(double value, uint64_t count) {
  return count == 0 ? 0.0 : value / static_cast<double>(count);
}

// Also fails for a NaN total, which gives no share.
double share_of(double value, double total) {
  return total > 0.0 ? value / total : 0.0;
}

template <class Row>
void fill_measures(Row& row, const DescriptivePanel::Cell& cell, double total, double share_total,
                   std::vector<double>& scratch) {
  row.persons = distinct_count(cell.units);
  row.person_years = cell.costs.size();
  row.total_cost = total;
  row.mean_cost = ratio_or_zero(total, row.person_years);
  row.mean_cost_per_person = ratio_or_zero(total, row.persons);
  row.median_cost = median(cell.costs, scratch);
  row.share_of_total = share_of(total, share_total);
}

// The cell numbers in the tables' key order.
template <class Less>
std::vector<uint32_t> in_key_order(const Cells& cells, Less less) {
  std::vector<uint32_t> order(cells.size());
  std::iota(order.begin(), order.end(), 0u);
  std::ranges::sort(order,
                    [&](uint32_t a, uint32_t b) { return less(cells.key(a), cells.key(b)); });
  return order;
}

uint64_t cohort_year_share_key(const CellKey& key) {
  return CohortYearGroup{key.cell.cohort, key.cell.year, false}.packed();
}

// Keyed by cohort, a year-like value of the row and group; shared by cohort and year.
template <class YearOf>
std::vector<DescriptiveAnnualRow> build_by_year(const DescriptivePanel& panel, CellBuffers& buffers,
                                                YearOf year_of) {
  const Cells cells = split_into_cells(
      panel, buffers,
      [&](const PanelRow& r) {
        return CellKey{{r.member->cohort_type, year_of(r), r.is_case()}};
      },
      cohort_year_share_key);
  const std::vector<DescriptivePanel::Cell> gathered = panel.gather(buffers, cells.size());
  std::vector<DescriptiveAnnualRow> rows;
  rows.reserve(cells.size());
  for (const uint32_t c :
       in_key_order(cells, [](const CellKey&a, const CellKey&b) { return a.cell < b.cell; })) {
    const CellKey& key = cells.key(c);
    DescriptiveAnnualRow& row = rows.emplace_back();
    row.cohort_type = cohort_text(key.cell.cohort);
    row.year = key.cell.year;
    row.group = group_text(key.cell.is_case);
    fill_measures(row, gathered[c], cells.total(c), cells.share_total(cohort_year_share_key(key)),
                  buffers.sort_scratch());
  }
  return rows;
}

// The position of each member's sex label among the labels seen; the labels refer to the
// panel's texts. A member's rows are adjacent, so most rows repeat the last member.
class SexLabels {
 public:
  uint32_t position_of(const PanelRow& row) {
    if (row.member == last_member_) return last_position_;
    const std::string_view sex = row.sex();
    const auto found = std::ranges::find(labels_, sex);
    last_position_ = static_cast<uint32_t>(found - labels_.begin());
    if (found == labels_.end()) labels_.push_back(sex);
    last_member_ = row.member;
    return last_position_;
  }
  std::string_view text(uint32_t position) const { return labels_[position]; }

 private:
  std::vector<std::string_view> labels_;
  const PopulationMember* last_member_ = nullptr;
  uint32_t last_position_ = 0;
};

}  // namespace

std::vector<DescriptiveAnnualRow> build_annual_by_scd(const DescriptivePanel& panel,
                                                      CellBuffers& buffers) {
  return build_by_year(panel, buffers, [](const PanelRow& r) { return r.year; });
}

std::vector<DescriptiveAnnualRow> build_followup_annual_by_scd(const DescriptivePanel& panel,
                                                               CellBuffers& buffers) {
  return build_by_year(panel, buffers, [](const PanelRow& r) { return r.years_since_index(); });
}

std::vector<DescriptiveAnnualSexRow> build_annual_sex_by_scd(const DescriptivePanel& panel,
                                                             CellBuffers& buffers) {
  SexLabels labels;
  const Cells cells = split_into_cells(
      panel, buffers,
      [&](const PanelRow& r) {
        return CellKey{{r.member->cohort_type, r.year, r.is_case()}, labels.position_of(r)};
      },
      [](const CellKey& key) { return key.cell.packed(); });
  const std::vector<DescriptivePanel::Cell> gathered = panel.gather(buffers, cells.size());
  std::vector<DescriptiveAnnualSexRow> rows;
  rows.reserve(cells.size());
  for (const uint32_t c : in_key_order(cells, [&](const CellKey&a, const CellKey&b) {
         if (a.cell != b.cell) return a.cell < b.cell;
         return labels.text(a.sex) < labels.text(b.sex);
       })) {
    const CellKey& key = cells.key(c);
    DescriptiveAnnualSexRow& row = rows.emplace_back();
    row.cohort_type = cohort_text(key.cell.cohort);
    row.year = key.cell.year;
    row.group = group_text(key.cell.is_case);
    row.sex = labels.text(key.sex);
    fill_measures(row, gathered[c], cells.total(c), cells.share_total(key.cell.packed()),
                  buffers.sort_scratch());
  }
  return rows;
}

std::vector<DescriptiveAnnualRow> build_annual_by_scd(std::span<const PanelRow> panel) {
  const DescriptivePanel descriptive(panel);
  CellBuffers buffers;
  return build_annual_by_scd(descriptive, buffers);
}

std::vector<DescriptiveAnnualRow> build_followup_annual_by_scd(std::span<const PanelRow> panel) {
  const DescriptivePanel descriptive(panel);
  CellBuffers buffers;
  return build_followup_annual_by_scd(descriptive, buffers);
}

std::vector<DescriptiveAnnualSexRow> build_annual_sex_by_scd(std::span<const PanelRow> panel) {
  const DescriptivePanel descriptive(panel);
  CellBuffers buffers;
  return build_annual_sex_by_scd(descriptive, buffers);
}

}  // namespace tolvane
