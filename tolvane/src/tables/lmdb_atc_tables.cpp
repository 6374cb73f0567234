#include "tolvane/src/tables/lmdb_atc_tables.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

namespace tolvane {
namespace {

struct Sums {
  double dispenses = 0.0;
  double packages = 0.0;
  double volume = 0.0;
};

// (year, is_scd, atc_code): years ascending, "Non-SCD" before "SCD", codes by bytes.
using CellKey = std::tuple<int32_t, bool, std::string>;

std::map<CellKey, Sums> sum_cells(const std::vector<LmdbAtcLevel1Record>& records,
                                  const PersonRefIndex& persons, const std::set<int32_t>& years) {
  std::map<CellKey, Sums> cells;
  for (const LmdbAtcLevel1Record& record : records) {
    if (!years.contains(record.year)) continue;
    const auto person = persons.find(std::string_view(record.person_id));
    const bool is_scd = person != persons.end() && person->second.get().is_scd;
    Sums& sums = cells[CellKey{record.year, is_scd, record.atc_code}];
    sums.dispenses += record.dispenses;
    sums.packages += record.packages;
    sums.volume += record.volume;
  }
  return cells;
}

std::vector<LmdbAtcSummaryRow> by_scd_rows(const std::map<CellKey, Sums>& cells) {
  std::map<std::pair<int32_t, bool>, double> group_totals;
  for (const auto& [key, sums] : cells) {
    group_totals[{std::get<0>(key), std::get<1>(key)}] += sums.dispenses;
  }
  std::vector<LmdbAtcSummaryRow> rows;
  rows.reserve(cells.size());
  for (const auto& [key, sums] : cells) {
    const auto& [year, is_scd, atc_code] = key;
    const double total = group_totals[{year, is_scd}];
    rows.push_back(LmdbAtcSummaryRow{year, is_scd ? "SCD" : "Non-SCD", atc_code, sums.dispenses,
                                     sums.packages, sums.volume,
                                     total > 0.0 ? sums.dispenses / total : 0.0});
  }
  return rows;
}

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

LmdbAtcLevel1Tables build_lmdb_atc_level1_tables(const std::vector<LmdbAtcLevel1Record>& records,
                                                 const PersonRefIndex& persons,
                                                 const std::set<int32_t>& years, uint64_t top_n) {
  LmdbAtcLevel1Tables tables;
  tables.by_scd = by_scd_rows(sum_cells(records, persons, years));
  int32_t latest_year = 0;
  if (!tables.by_scd.empty()) {
    latest_year = std::max_element(tables.by_scd.begin(), tables.by_scd.end(),
                                   [](const auto& a, const auto& b) { return a.year < b.year; })
                      ->year;
  }
  append_top_rows(tables.by_scd, latest_year, "SCD", top_n, tables.top_latest_year);
  append_top_rows(tables.by_scd, latest_year, "Non-SCD", top_n, tables.top_latest_year);
  return tables;
}

}  // namespace tolvane
