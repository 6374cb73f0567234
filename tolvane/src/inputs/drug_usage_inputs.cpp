#include "tolvane/src/inputs/drug_usage_inputs.hpp"

#include <string>

#include "tolvane/src/inputs/arrow_rows.hpp"

namespace tolvane {

Status load_lmdb_atc_level1(const std::optional<std::filesystem::path>& path,
                            const std::function<void(const LmdbAtcLevel1Record&)>& visit) {
  if (!path) return {};
  enum : size_t { kPersonId, kYear, kAtcCode, kDispenses, kPackages, kVolume };
  auto rows =
      ArrowRows::open(*path, {"person_id", "year", "atc_code", "dispenses", "packages", "volume"});
  if (!rows) return fail(std::move(rows.error()));
  if (!rows->has_columns(4)) {
    return fail(ArrowError{"lmdb_atc_level1.arrow missing required columns"});
  }
  return rows->for_each([&](const ArrowRow& row) {
    const auto id = row.text(kPersonId);
    if (!id) return;
    const auto year = row.int32(kYear);
    if (!year) return;
    const auto code = row.text(kAtcCode);
    if (!code) return;
    visit(LmdbAtcLevel1Record{*id, *code, row.uint32(kDispenses).value_or(0.0),
                              row.number(kPackages).value_or(0.0),
                              row.number(kVolume).value_or(0.0), *year});
  });
}

Result<std::vector<HospitalDrugAtcRow>> load_hospital_drug_atc(
    const std::optional<std::filesystem::path>& path) {
  std::vector<HospitalDrugAtcRow> out;
  if (!path) return out;
  enum : size_t { kAtcCode, kDispenses, kTotalCost, kShare };
  auto rows = ArrowRows::open(*path, {"atc_code", "dispenses", "total_cost", "share_of_total"});
  if (!rows) return fail(std::move(rows.error()));
  auto status = rows->for_each([&](const ArrowRow& row) {
    const auto code = row.text(kAtcCode);
    if (!code) return;
    out.push_back(HospitalDrugAtcRow{std::string(*code), row.uint32(kDispenses).value_or(0.0),
                                     row.number(kTotalCost).value_or(0.0),
                                     row.number(kShare).value_or(0.0)});
  });
  if (!status) return fail(std::move(status.error()));
  return out;
}

Result<std::vector<HospitalDrugProductRow>> load_hospital_drug_products(
    const std::optional<std::filesystem::path>& path) {
  std::vector<HospitalDrugProductRow> out;
  if (!path) return out;
  enum : size_t { kProductCode, kAtc, kName, kDispenses, kTotalCost, kShare };
  auto rows = ArrowRows::open(
      *path, {"product_code", "atc", "name", "dispenses", "total_cost", "share_of_total"});
  if (!rows) return fail(std::move(rows.error()));
  const auto owned = [](std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
  };
  auto status = rows->for_each([&](const ArrowRow& row) {
    const auto code = row.text(kProductCode);
    if (!code) return;
    out.push_back(HospitalDrugProductRow{
        std::string(*code), owned(row.text(kAtc)), owned(row.text(kName)),
        row.uint32(kDispenses).value_or(0.0), row.number(kTotalCost).value_or(0.0),
        row.number(kShare).value_or(0.0)});
  });
  if (!status) return fail(std::move(status.error()));
  return out;
}

}  // namespace tolvane
