#include "tolvane/src/inputs/cost_loaders.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "tolvane/src/inputs/arrow_input.hpp"

namespace tolvane {
namespace {

using mirrock::Accepts;
using mirrock::ArrowColumn;
using mirrock::Need;

// Every cost file starts with the person-year key; a row without a usable key is skipped.
struct CostKey {
  std::string_view person_id;
  int32_t year = 0;
};
constexpr ArrowColumn kPersonId{"person_id", Accepts::Text, &CostKey::person_id, Need::Key};
constexpr ArrowColumn kYear{"year", Accepts::Int32, &CostKey::year, Need::Key};

struct LprRow : CostKey {
  double contact_count = 0.0;
  std::optional<double> cost;
};
constexpr std::tuple kLprColumns{
    kPersonId,
    kYear,
    ArrowColumn{"contact_count", Accepts::Int64, &LprRow::contact_count, Need::Optional},
    ArrowColumn{"cost", Accepts::Number, &LprRow::cost, Need::Optional},
};

struct LmdbUsageRow : CostKey {
  double dispenses = 0.0;
  double packages = 0.0;
  double volume = 0.0;
};
constexpr std::tuple kLmdbUsageColumns{
    kPersonId,
    kYear,
    ArrowColumn{"dispenses", Accepts::UInt32, &LmdbUsageRow::dispenses, Need::Value},
    ArrowColumn{"packages", Accepts::Number, &LmdbUsageRow::packages, Need::Optional},
    // Summed, but no table or model reads it.
    ArrowColumn{"volume", Accepts::Number, &LmdbUsageRow::volume, Need::Unused},
};

// A row without a cost creates no entry.
struct LmdbCostRow : CostKey {
  double cost = 0.0;
};
constexpr std::tuple kLmdbCostColumns{
    kPersonId,
    kYear,
    ArrowColumn{"cost", Accepts::Number, &LmdbCostRow::cost, Need::Key},
};

struct HospitalDrugsRow : CostKey {
  double dispenses = 0.0;
  double adm_price = 0.0;
};
constexpr std::tuple kHospitalDrugsColumns{
    kPersonId,
    kYear,
    ArrowColumn{"dispenses", Accepts::UInt32, &HospitalDrugsRow::dispenses, Need::Value},
    ArrowColumn{"adm_price", Accepts::Number, &HospitalDrugsRow::adm_price, Need::Value},
};

// Every row the table keeps adds to the entry of its person and year: add(entry, row).
template <class Row, class Table, class Add>
Status load_costs(const OptionalPath& path, const Table& table, std::string_view missing_columns,
                  PersonYearCostMap& map, Add add) {
  if (!path) return {};
  return load_arrow_input<Row>(*path, table, missing_columns, [&](const Row& row) {
    add(map.touch(row.person_id, row.year), row);
  });
}

}  // namespace

Status load_lpr_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs<LprRow>(path, kLprColumns, "lpr_cost_placeholder.arrow missing person_id/year",
                            map, [](PersonYearCost& e, const LprRow& row) {
                              e.lpr_episodes += 1.0;
                              e.lpr_contacts += row.contact_count;
                              if (row.cost) {
                                e.lpr_observed_cost += *row.cost;
                                e.lpr_observed_rows += 1;
                              }
                            });
}

Status load_lmdb_usage(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs<LmdbUsageRow>(path, kLmdbUsageColumns,
                                  "lmdb_usage.arrow missing person_id/year/dispenses", map,
                                  [](PersonYearCost& e, const LmdbUsageRow& row) {
                                    e.lmdb_dispenses += row.dispenses;
                                    e.lmdb_packages += row.packages;
                                    e.lmdb_volume += row.volume;
                                  });
}

Status load_lmdb_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs<LmdbCostRow>(path, kLmdbCostColumns,
                                 "lmdb_cost_placeholder.arrow missing person_id/year/cost", map,
                                 [](PersonYearCost& e, const LmdbCostRow& row) {
                                   e.lmdb_observed_cost += row.cost;
                                   e.lmdb_observed_rows += 1;
                                 });
}

Status load_hospital_drugs_usage(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs<HospitalDrugsRow>(path, kHospitalDrugsColumns,
                                      "hospital_drugs_usage.arrow missing required columns", map,
                                      [](PersonYearCost& e, const HospitalDrugsRow& row) {
                                        e.hospital_drugs_dispenses += row.dispenses;
                                        e.hospital_drugs_cost += row.adm_price;
                                      });
}

}  // namespace tolvane
