#pragma once
// Dispensings by year, SCD group and first-level ATC group, and the latest year's top lists.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brindel/src/interner.hpp"
#include "tolvane/src/inputs/cohort_join.hpp"
#include "tolvane/src/inputs/drug_usage_inputs.hpp"
#include "tolvane/src/output/row_fields.hpp"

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

// The cells of the ATC tables, summed record by record as the loader reads them: dispenses,
// packages and volume per (year, SCD group, ATC code), each sum in record order. ATC codes
// are interned and a cell is found by position, so a record costs no lookup keyed by text
// beyond its person and its code.
class LmdbAtcCells {
 public:
  // A record's group comes from the is_scd of its person among `persons` ("Non-SCD" when
  // absent); records outside `years` (ascending) are counted but not summed. Both must
  // outlive the cells.
  LmdbAtcCells(std::span<const CohortPerson> persons, std::span<const int32_t> years);

  void add(const LmdbAtcLevel1Record& record);
  // The records added, in the years or not.
  uint64_t records() const { return records_; }

 private:
  struct Sums {
    double dispenses = 0.0;
    double packages = 0.0;
    double volume = 0.0;
    bool seen = false;
  };
  bool is_scd(std::string_view person_id);

  friend LmdbAtcLevel1Tables build_lmdb_atc_level1_tables(const LmdbAtcCells& cells,
                                                          uint64_t top_n);

  std::span<const CohortPerson> persons_;
  std::span<const int32_t> years_;
  // Built at the first record, so a run without the file never indexes the persons.
  std::optional<PersonIndex> person_index_;
  // Rows of one person come together: the previous row's person and group.
  std::string last_person_;
  bool last_is_scd_ = false;
  bool has_last_ = false;
  brindel::Interner<std::string> codes_;
  // Per year position and group (year * 2 + is_scd), the cells by code number.
  std::vector<std::vector<Sums>> cells_;
  uint64_t records_ = 0;
};

// Both tables from the summed cells: every cell in key order (years ascending, "Non-SCD"
// before "SCD", codes by bytes) with its group share, and the top_n cells of each group in
// the latest year by descending dispenses.
LmdbAtcLevel1Tables build_lmdb_atc_level1_tables(const LmdbAtcCells& cells, uint64_t top_n);

}  // namespace tolvane
