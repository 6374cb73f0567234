/*
 * Row types the loaders fill; the two hospital rows are registered with TOLVANE_ROW, the
 * person-level record is not.
 */
#pragma once
// The three optional drug-usage inputs. Each loader gives an empty list for an absent path.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

// One usable row of lmdb_atc_level1.arrow.
struct LmdbAtcLevel1Record {
  std::string person_id;
  std::string atc_code;
  // 0 when the dispenses cell is null or its column is not UInt32.
  double dispenses = 0.0;
  double packages = 0.0;
  double volume = 0.0;
  // Kept last to match the loader's brace initializer order.
  int32_t year = 0;
};

// One row per row of the file with a non-null atc_code, in file order; equal codes are not merged.
struct HospitalDrugAtcRow {
  std::string atc_code;
  double dispenses = 0.0;
  double total_cost = 0.0;
  double share_of_total = 0.0;
};
TOLVANE_ROW(HospitalDrugAtcRow, atc_code, dispenses, total_cost, share_of_total)

struct HospitalDrugProductRow {
  std::string product_code;
  // Null cells stay empty here rather than dropping the row.
  std::optional<std::string> atc;
  std::optional<std::string> name;
  double dispenses = 0.0;
  double total_cost = 0.0;
  double share_of_total = 0.0;
};
TOLVANE_ROW(HospitalDrugProductRow, product_code, atc, name, dispenses, total_cost, share_of_total)

Result<std::vector<LmdbAtcLevel1Record>> load_lmdb_atc_level1(
    const std::optional<std::filesystem::path>& path);
Result<std::vector<HospitalDrugAtcRow>> load_hospital_drug_atc(
    const std::optional<std::filesystem::path>& path);
Result<std::vector<HospitalDrugProductRow>> load_hospital_drug_products(
    const std::optional<std::filesystem::path>& path);

}  // namespace tolvane
