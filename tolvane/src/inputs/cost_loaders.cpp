#include "tolvane/src/inputs/cost_loaders.hpp"

#include <string>
#include <string_view>

#include "tolvane/src/inputs/arrow_rows.hpp"

namespace tolvane {
namespace {

// Every cost file starts with its key columns.
enum KeyColumns : size_t { kPersonId, kYear };

// The frame the cost loaders share on top of ArrowRows: the required columns (the first
// `required` of `names`) or the loader's message, and each row with a usable key handed to
// add(row, person_id, year).
template <class AddRow>
Status load_costs(const OptionalPath& path, std::initializer_list<std::string_view> names,
                  size_t required, std::string_view missing_message, AddRow add) {
  if (!path) return {};
  auto rows = ArrowRows::open(*path, names);
  if (!rows) return fail(std::move(rows.error()));
  if (!rows->has_columns(required)) return fail(ArrowError{std::string(missing_message)});
  return rows->for_each([&](const ArrowRow& row) {
    const auto id = row.text(kPersonId);
    if (!id) return;
    const auto year = row.int32(kYear);
    if (!year) return;
    add(row, *id, *year);
  });
}

}  // namespace

Status load_lpr_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  enum : size_t { kContacts = 2, kCost };
  return load_costs(path, {"person_id", "year", "contact_count", "cost"}, 2,
                    "lpr_cost_placeholder.arrow missing person_id/year",
                    [&](const ArrowRow& row, std::string_view id, int32_t year) {
                      PersonYearCost& e = map.touch(id, year);
                      e.lpr_episodes += 1.0;
                      e.lpr_contacts += row.int64(kContacts).value_or(0.0);
                      if (const auto cost = row.number(kCost)) {
                        e.lpr_observed_cost += *cost;
                        e.lpr_observed_rows += 1;
                      }
                    });
}

Status load_lmdb_usage(const OptionalPath& path, PersonYearCostMap& map) {
  enum : size_t { kDispenses = 2, kPackages, kVolume };
  return load_costs(path, {"person_id", "year", "dispenses", "packages", "volume"}, 3,
                    "lmdb_usage.arrow missing person_id/year/dispenses",
                    [&](const ArrowRow& row, std::string_view id, int32_t year) {
                      PersonYearCost& e = map.touch(id, year);
                      e.lmdb_dispenses += row.uint32(kDispenses).value_or(0.0);
                      e.lmdb_packages += row.number(kPackages).value_or(0.0);
                      e.lmdb_volume += row.number(kVolume).value_or(0.0);
                    });
}

Status load_lmdb_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  enum : size_t { kCost = 2 };
  return load_costs(path, {"person_id", "year", "cost"}, 3,
                    "lmdb_cost_placeholder.arrow missing person_id/year/cost",
                    [&](const ArrowRow& row, std::string_view id, int32_t year) {
                      const auto cost = row.number(kCost);
                      if (!cost) return;
                      PersonYearCost& e = map.touch(id, year);
                      e.lmdb_observed_cost += *cost;
                      e.lmdb_observed_rows += 1;
                    });
}

Status load_hospital_drugs_usage(const OptionalPath& path, PersonYearCostMap& map) {
  enum : size_t { kDispenses = 2, kAdmPrice };
  return load_costs(path, {"person_id", "year", "dispenses", "adm_price"}, 4,
                    "hospital_drugs_usage.arrow missing required columns",
                    [&](const ArrowRow& row, std::string_view id, int32_t year) {
                      PersonYearCost& e = map.touch(id, year);
                      e.hospital_drugs_dispenses += row.uint32(kDispenses).value_or(0.0);
                      e.hospital_drugs_cost += row.number(kAdmPrice).value_or(0.0);
                    });
}

}  // namespace tolvane
