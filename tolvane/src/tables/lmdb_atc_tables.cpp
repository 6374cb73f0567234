/*
 * Sums ATC dispensing records into cells and turns the cells into two tables. LmdbAtcCells::add
 * drops records outside the years by binary search, finds the SCD group through a one-entry cache
 * before the person index, and grows the group's row to the interned code number.
 * build_lmdb_atc_level1_tables then walks groups in index order and codes in byte order, giving
 * each cell its share of the group total, and draws the latest year's top lists from the finished
 * rows.
 */
#include "tolvane/src/tables/lmdb_atc_tables.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace tolvane {
namespace {

// by_scd is already in code byte order, so the stable sort leaves ties in that order; top_n 0
// yields no rows.
void append_top_rows(const std::vector<LmdbAtcSummaryRow>& by_scd, int32_t latest_year,
                     std::string_view group, uint64_t top_n, std::vector<LmdbAtcSummaryRow>& out) {
  std::vector<LmdbAtcSummaryRow> rows;
  for (const LmdbAtcSummaryRow& row : by_scd) {
    if (row.year == latest_year && row.group == group) rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.dispenses > b.dispenses; });
  if (rows.size() > top_n) rows.resize(top_n);
  out.insert(out.end(), rows.begin(), rows.end());
}

}  // namespace

LmdbAtcCells::LmdbAtcCells(std::span<const CohortPerson> persons, std::span<const int32_t> years)
    : persons_(persons), years_(years), cells_(2 * years.size()) {}

bool LmdbAtcCells::is_scd(std::string_view person_id) {
  if (has_last_ && last_person_ == person_id) return last_is_scd_;
  if (!person_index_) person_index_ = index_persons(persons_);
  const auto person = person_index_->find(person_id);
  last_person_.assign(person_id);
  last_is_scd_ = person && persons_[*person].is_scd;
  has_last_ = true;
  return last_is_scd_;
}

void LmdbAtcCells::add(const LmdbAtcLevel1Record& record) {
  // Counted before the year filter, so records() includes the dropped records.
  ++records_;
  // lower_bound needs years_ ascending.
  const auto year = std::lower_bound(years_.begin(), years_.end(), record.year);
  if (year == years_.end() || *year != record.year) return;
  const bool scd = is_scd(record.person_id);
  const uint32_t code = codes_.intern(record.atc_code).first;
  std::vector<Sums>& row = cells_[2 * static_cast<size_t>(year - years_.begin()) + (scd ? 1 : 0)];
  // Rows grow only as far as their highest code, so lengths differ and the builder checks code <
  // row.size().
  if (code >= row.size()) row.resize(code + 1);
  Sums& sums = row[code];
  sums.dispenses += record.dispenses;
  sums.packages += record.packages;
  sums.volume += record.volume;
  // seen marks a cell that had records even when all its sums are 0, so such cells still get rows.
  sums.seen = true;
}

LmdbAtcLevel1Tables build_lmdb_atc_level1_tables(const LmdbAtcCells& cells, uint64_t top_n) {
  // Code numbers in byte order of their codes.
  std::vector<uint32_t> by_code(cells.codes_.size());
  std::iota(by_code.begin(), by_code.end(), 0u);
  std::ranges::sort(by_code,
                    [&](uint32_t a, uint32_t b) { return cells.codes_[a] < cells.codes_[b]; });

  LmdbAtcLevel1Tables tables;
  for (size_t group = 0; group < cells.cells_.size(); ++group) {
    const std::vector<LmdbAtcCells::Sums>& row = cells.cells_[group];
    // The group's total adds the cells in code order, as the rows are listed.
    double total = 0.0;
    for (const uint32_t code : by_code) {
      if (code < row.size() && row[code].seen) total += row[code].dispenses;
    }
    const int32_t year = cells.years_[group / 2];
    const bool is_scd = group % 2 == 1;
    for (const uint32_t code : by_code) {
      if (code >= row.size() || !row[code].seen) continue;
      const LmdbAtcCells::Sums& sums = row[code];
      tables.by_scd.push_back(LmdbAtcSummaryRow{
          year, is_scd ? "SCD" : "Non-SCD", cells.codes_[code], sums.dispenses, sums.packages,
          sums.volume, total > 0.0 ? sums.dispenses / total : 0.0});
    }
  }
  // With no rows latest_year stays 0 and both top lists stay empty.
  int32_t latest_year = 0;
  if (!tables.by_scd.empty()) {
    latest_year = std::max_element(tables.by_scd.begin(), tables.by_scd.end(),
                                   [](const auto& a, const auto& b) { return a.year < b.year; })
                      ->year;
  }
  // The SCD list comes before the Non-SCD list in top_latest_year.
  append_top_rows(tables.by_scd, latest_year, "SCD", top_n, tables.top_latest_year);
  append_top_rows(tables.by_scd, latest_year, "Non-SCD", top_n, tables.top_latest_year);
  return tables;
}

}  // namespace tolvane
