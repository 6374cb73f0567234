#pragma once
// Dispensings by year, SCD group and first-level ATC group, and the latest year's top lists.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tolvane/src/inputs/cohort_join.hpp"
#include "tolvane/src/output/row_fields.hpp"
#include "tolvane/src/tables/drug_usage_inputs.hpp"

namespace tolvane {

struct LmdbAtcSummaryRow {
  int32_t year = 0;
  std::string group;  // "SCD" or "Non-SCD"
  std::string atc_code;
  double dispenses = 0.0;
  double packages = 0.0;
  double volume = 0.0;
  double dispense_share = 0.0;
};
TOLVANE_ROW(LmdbAtcSummaryRow, year, group, atc_code, dispenses, packages, volume, dispense_share)

struct LmdbAtcLevel1Tables {
  std::vector<LmdbAtcSummaryRow> by_scd;
  std::vector<LmdbAtcSummaryRow> top_latest_year;
};

// A record's group comes from the cohort person's is_scd; persons outside the cohort are
// "Non-SCD". Records outside `years` are left out.
LmdbAtcLevel1Tables build_lmdb_atc_level1_tables(const std::vector<LmdbAtcLevel1Record>& records,
                                                 const PersonRefIndex& persons,
                                                 const std::set<int32_t>& years, uint64_t top_n);

}  // namespace tolvane
