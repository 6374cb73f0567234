#pragma once
// The three optional drug-usage inputs. An absent path gives no rows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

// One usable row of lmdb_atc_level1.arrow; its texts are viewed in the batch being read.
struct LmdbAtcLevel1Record {
  std::string_view person_id;
  std::string_view atc_code;
  double dispenses = 0.0;
  double packages = 0.0;
  double volume = 0.0;
  int32_t year = 0;
};

struct HospitalDrugAtcRow {
  std::string atc_code;
  double dispenses = 0.0;
  double total_cost = 0.0;
  double share_of_total = 0.0;
};
TOLVANE_ROW(HospitalDrugAtcRow, atc_code, dispenses, total_cost, share_of_total)

struct HospitalDrugProductRow {
  std::string product_code;
  std::optional<std::string> atc;
  std::optional<std::string> name;
  double dispenses = 0.0;
  double total_cost = 0.0;
  double share_of_total = 0.0;
};
TOLVANE_ROW(HospitalDrugProductRow, product_code, atc, name, dispenses, total_cost, share_of_total)

// Hands every usable row to `visit` in file order, while the row's batch is held: the rows
// are summed as they come, never held all at once. A batch that cannot be read ends the
// load; rows visited before it have been seen.
Status load_lmdb_atc_level1(const std::optional<std::filesystem::path>& path,
                            const std::function<void(const LmdbAtcLevel1Record&)>& visit);
Result<std::vector<HospitalDrugAtcRow>> load_hospital_drug_atc(
    const std::optional<std::filesystem::path>& path);
Result<std::vector<HospitalDrugProductRow>> load_hospital_drug_products(
    const std::optional<std::filesystem::path>& path);

// The three drug inputs of `input_dir`, whose loaders run late, checked as far as can be
// without decoding a batch (the file format, uncompressed bodies, required columns and column
// kinds), so that such an error comes before any table is written. Damage inside a batch is
// left to the loader.
Status check_drug_inputs(const std::filesystem::path& input_dir);

}  // namespace tolvane
