#include "tolvane/src/inputs/drug_usage_inputs.hpp"

#include <string>
#include <tuple>

#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"

namespace tolvane {
namespace {

using mirrock::Accepts;
using mirrock::ArrowColumn;
using mirrock::Need;
using Record = LmdbAtcLevel1Record;

constexpr std::tuple kLmdbAtcColumns{
    ArrowColumn{"person_id", Accepts::Text, &Record::person_id, Need::Key},
    ArrowColumn{"year", Accepts::Int32, &Record::year, Need::Key},
    ArrowColumn{"atc_code", Accepts::Text, &Record::atc_code, Need::Key},
    ArrowColumn{"dispenses", Accepts::UInt32, &Record::dispenses, Need::Value},
    ArrowColumn{"packages", Accepts::Number, &Record::packages, Need::Optional},
    ArrowColumn{"volume", Accepts::Number, &Record::volume, Need::Optional},
};

constexpr std::string_view kLmdbAtcMissing = "lmdb_atc_level1.arrow missing required columns";

// Without an atc_code column the file gives no rows.
constexpr std::tuple kHospitalDrugAtcColumns{
    ArrowColumn{"atc_code", Accepts::Text, &HospitalDrugAtcRow::atc_code, Need::OptionalKey},
    ArrowColumn{"dispenses", Accepts::UInt32, &HospitalDrugAtcRow::dispenses, Need::Optional},
    ArrowColumn{"total_cost", Accepts::Number, &HospitalDrugAtcRow::total_cost, Need::Optional},
    ArrowColumn{"share_of_total", Accepts::Number, &HospitalDrugAtcRow::share_of_total,
                Need::Optional},
};

// Without a product_code column the file gives no rows.
using ProductRow = HospitalDrugProductRow;
constexpr std::tuple kHospitalDrugProductColumns{
    ArrowColumn{"product_code", Accepts::Text, &ProductRow::product_code, Need::OptionalKey},
    ArrowColumn{"atc", Accepts::Text, &ProductRow::atc, Need::Optional},
    ArrowColumn{"name", Accepts::Text, &ProductRow::name, Need::Optional},
    ArrowColumn{"dispenses", Accepts::UInt32, &ProductRow::dispenses, Need::Optional},
    ArrowColumn{"total_cost", Accepts::Number, &ProductRow::total_cost, Need::Optional},
    ArrowColumn{"share_of_total", Accepts::Number, &ProductRow::share_of_total, Need::Optional},
};

// Every row the table keeps, copied in file order; the hospital-drug files need no column.
template <class Row, class Table>
Result<std::vector<Row>> load_rows(const std::optional<std::filesystem::path>& path,
                                   const Table& table) {
  std::vector<Row> out;
  if (!path) return out;
  auto status =
      load_arrow_input<Row>(*path, table, "", [&](const Row& row) { out.push_back(row); });
  if (!status) return fail(std::move(status.error()));
  return out;
}

}  // namespace

Status load_lmdb_atc_level1(const std::optional<std::filesystem::path>& path,
                            const std::function<void(const LmdbAtcLevel1Record&)>& visit) {
  if (!path) return {};
  return load_arrow_input<Record>(*path, kLmdbAtcColumns, kLmdbAtcMissing, visit);
}

Result<std::vector<HospitalDrugAtcRow>> load_hospital_drug_atc(
    const std::optional<std::filesystem::path>& path) {
  return load_rows<HospitalDrugAtcRow>(path, kHospitalDrugAtcColumns);
}

Result<std::vector<HospitalDrugProductRow>> load_hospital_drug_products(
    const std::optional<std::filesystem::path>& path) {
  return load_rows<HospitalDrugProductRow>(path, kHospitalDrugProductColumns);
}

Status check_drug_inputs(const std::filesystem::path& input_dir) {
  const auto check = [&](std::string_view file_name, const auto& table,
                         std::string_view missing) -> Status {
    const auto path = resolve_input(input_dir, file_name, InputMode::Optional);
    if (!path) return fail(path.error());
    if (!*path) return {};
    return check_arrow_input(**path, table, missing);
  };
  Status status = check("hospital_drug_products.arrow", kHospitalDrugProductColumns, "");
  if (status) status = check("hospital_drug_atc.arrow", kHospitalDrugAtcColumns, "");
  if (status) status = check("lmdb_atc_level1.arrow", kLmdbAtcColumns, kLmdbAtcMissing);
  return status;
}

}  // namespace tolvane
