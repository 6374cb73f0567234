/*
 * Declares the column layouts of the three drug inputs and reads them: LMDB ATC rows are streamed
 * to a visitor, and the two hospital drug tables are copied into vectors. Each layout ties a file
 * name to its columns, with the kind each column accepts and how much it is needed. The same
 * layouts also drive check_drug_inputs, so a check and a later load judge a file by the same
 * columns.
 */
#include "tolvane/src/inputs/drug_usage_inputs.hpp"

#include <string>
#include <tuple>

#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"
#include "tolvane/src/inputs/input_files.hpp"

namespace tolvane {
namespace {

using mirrock::Accepts;
using mirrock::ArrowColumn;
using mirrock::Need;
using Record = LmdbAtcLevel1Record;

// The three key columns and dispenses are needed on every file; packages and volume may be absent.
constexpr auto kLmdbAtcInput = arrow_input<Record>(
    input_files::kLmdbAtcLevel1,
    std::tuple{
        ArrowColumn{"person_id", Accepts::Text, &Record::person_id, Need::Key},
        ArrowColumn{"year", Accepts::Int32, &Record::year, Need::Key},
        ArrowColumn{"atc_code", Accepts::Text, &Record::atc_code, Need::Key},
        ArrowColumn{"dispenses", Accepts::UInt32, &Record::dispenses, Need::Value},
        ArrowColumn{"packages", Accepts::Number, &Record::packages, Need::Optional},
        ArrowColumn{"volume", Accepts::Number, &Record::volume, Need::Optional},
    },
    "required columns");

// Only the ATC code is marked as a key, and only when rows are present; every other column is
// optional.
constexpr auto kHospitalDrugAtcInput = arrow_input<HospitalDrugAtcRow>(
    input_files::kHospitalDrugAtc,
    std::tuple{
        ArrowColumn{"atc_code", Accepts::Text, &HospitalDrugAtcRow::atc_code, Need::KeyWhenRows},
        ArrowColumn{"dispenses", Accepts::UInt32, &HospitalDrugAtcRow::dispenses, Need::Optional},
        ArrowColumn{"total_cost", Accepts::Number, &HospitalDrugAtcRow::total_cost, Need::Optional},
        ArrowColumn{"share_of_total", Accepts::Number, &HospitalDrugAtcRow::share_of_total,
                    Need::Optional},
    },
    "atc_code");

using ProductRow = HospitalDrugProductRow;
// Rows hold std::string fields, so the copies made by load_rows outlive the batch they were read
// from.
constexpr auto kHospitalDrugProductsInput = arrow_input<ProductRow>(
    input_files::kHospitalDrugProducts,
    std::tuple{
        ArrowColumn{"product_code", Accepts::Text, &ProductRow::product_code, Need::KeyWhenRows},
        ArrowColumn{"atc", Accepts::Text, &ProductRow::atc, Need::Optional},
        ArrowColumn{"name", Accepts::Text, &ProductRow::name, Need::Optional},
        ArrowColumn{"dispenses", Accepts::UInt32, &ProductRow::dispenses, Need::Optional},
        ArrowColumn{"total_cost", Accepts::Number, &ProductRow::total_cost, Need::Optional},
        ArrowColumn{"share_of_total", Accepts::Number, &ProductRow::share_of_total, Need::Optional},
    },
    "product_code");

// Every row the table keeps, copied in file order.
template <class Row, class Table>
Result<std::vector<Row>> load_rows(const std::optional<std::filesystem::path>& path,
                                   const ArrowInput<Row, Table>& input) {
  // Suits only row types that own their text; the LMDB record views its batch, which is why it is
  // streamed instead.
  std::vector<Row> out;
  // An absent path is a success with no rows.
  if (!path) return out;
  auto status = load_arrow_input(*path, input, [&](const Row& row) { out.push_back(row); });
  // On failure, the rows gathered so far are discarded rather than returned.
  if (!status) return fail(std::move(status.error()));
  return out;
}

}  // namespace

Status load_lmdb_atc_level1(const std::optional<std::filesystem::path>& path,
                            const std::function<void(const LmdbAtcLevel1Record&)>& visit) {
  // With no path, the load succeeds and `visit` is never called.
  if (!path) return {};
  return load_arrow_input(*path, kLmdbAtcInput, visit);
}

Result<std::vector<HospitalDrugAtcRow>> load_hospital_drug_atc(
    const std::optional<std::filesystem::path>& path) {
  return load_rows(path, kHospitalDrugAtcInput);
}

Result<std::vector<HospitalDrugProductRow>> load_hospital_drug_products(
    const std::optional<std::filesystem::path>& path) {
  return load_rows(path, kHospitalDrugProductsInput);
}

Status check_drug_inputs(const std::filesystem::path& input_dir) {
  const auto check = [&](const auto& input) -> Status {
    // The file name is resolved in `input_dir`; when no path is given back, that input passes
    // unchecked.
    return load_optional_input(input_dir, input.file_name, [&](const auto& path) -> Status {
      return path ? check_arrow_input(*path, input) : Status{};
    });
  };
  // The checks run in this order, and the first failure skips the ones after it.
  Status status = check(kHospitalDrugProductsInput);
  if (status) status = check(kHospitalDrugAtcInput);
  if (status) status = check(kLmdbAtcInput);
  return status;
}

}  // namespace tolvane
