/*
 * Loads four optional Arrow cost and usage files into one person-year cost map. Each file is
 * described by a row struct and a column table that maps Arrow columns onto the struct's fields,
 * with a need level per column. load_costs reads the file through load_arrow_input and hands each
 * kept row to an adder. The adder accumulates into the map entry for that row's person and year. A
 * path that is not given loads nothing and succeeds, and several rows of one person and year sum
 * into a single entry.
 */
#include "tolvane/src/inputs/cost_loaders.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "tolvane/src/inputs/arrow_input.hpp"
#include "tolvane/src/inputs/input_files.hpp"

namespace tolvane {
namespace {

using mirrock::Accepts;
using mirrock::ArrowColumn;
using mirrock::Need;

// Every cost file starts with the person-year key; a row without a usable key is skipped.
struct CostKey {
  // A view into the batch's text, valid only while its row is being visited.
  std::string_view person_id;
  int32_t year = 0;
};
constexpr ArrowColumn kPersonId{"person_id", Accepts::Text, &CostKey::person_id, Need::Key};
constexpr ArrowColumn kYear{"year", Accepts::Int32, &CostKey::year, Need::Key};

struct LprRow : CostKey {
  double contact_count = 0.0;
  // Kept optional so that the observed cost and its row count grow only for rows that carry a
  // cost.
  std::optional<double> cost;
};
constexpr auto kLprInput = arrow_input<LprRow>(
    input_files::kLprCost,
    std::tuple{
        kPersonId,
        kYear,
        ArrowColumn{"contact_count", Accepts::Int64, &LprRow::contact_count, Need::Optional},
        ArrowColumn{"cost", Accepts::Number, &LprRow::cost, Need::Optional},
    },
    "person_id/year");

struct LmdbUsageRow : CostKey {
  double dispenses = 0.0;
  double packages = 0.0;
  double volume = 0.0;
};
constexpr auto kLmdbUsageInput = arrow_input<LmdbUsageRow>(
    input_files::kLmdbUsage,
    std::tuple{
        kPersonId,
        kYear,
        ArrowColumn{"dispenses", Accepts::UInt32, &LmdbUsageRow::dispenses, Need::Value},
        ArrowColumn{"packages", Accepts::Number, &LmdbUsageRow::packages, Need::Optional},
        // Summed, but no table or model reads it.
        ArrowColumn{"volume", Accepts::Number, &LmdbUsageRow::volume, Need::Unused},
    },
    "person_id/year/dispenses");

// A row without a cost creates no entry.
struct LmdbCostRow : CostKey {
  double cost = 0.0;
};
// cost is marked Need::Key like the person-year key, which is how a row without a cost creates no
// entry.
constexpr auto kLmdbCostInput = arrow_input<LmdbCostRow>(
    input_files::kLmdbCost,
    std::tuple{
        kPersonId,
        kYear,
        ArrowColumn{"cost", Accepts::Number, &LmdbCostRow::cost, Need::Key},
    },
    "person_id/year/cost");

struct HospitalDrugsRow : CostKey {
  double dispenses = 0.0;
  double adm_price = 0.0;
};
// Its missing-column refusal names no columns and reads "{file_name} missing required columns".
constexpr auto kHospitalDrugsInput = arrow_input<HospitalDrugsRow>(
    input_files::kHospitalDrugsUsage,
    std::tuple{
        kPersonId,
        kYear,
        // Counted into the total events, which no table or model reads.
        ArrowColumn{"dispenses", Accepts::UInt32, &HospitalDrugsRow::dispenses, Need::UnusedValue},
        ArrowColumn{"adm_price", Accepts::Number, &HospitalDrugsRow::adm_price, Need::Value},
    },
    "required columns");

// Every row the table keeps adds to the entry of its person and year: add(entry, row).
template <class Row, class Table, class Add>
Status load_costs(const OptionalPath& path, const ArrowInput<Row, Table>& input,
                  PersonYearCostMap& map, Add add) {
  // A file that is not given is skipped without error, and the map is left as it was.
  if (!path) return {};
  return load_arrow_input(*path, input,
                          [&](const Row& row) { add(map.touch(row.person_id, row.year), row); });
}

}  // namespace

Status load_lpr_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs(path, kLprInput, map, [](PersonYearCost& e, const LprRow& row) {
    // Every kept LPR row counts as one episode, whatever its contacts or cost. For example, two
    // rows for one person and year with costs 100 and none give 2 episodes, an observed cost of
    // 100 and 1 observed row.
    e.lpr_episodes += 1.0;
    e.lpr_contacts += row.contact_count;
    if (row.cost) {
      e.lpr_observed_cost += *row.cost;
      e.lpr_observed_rows += 1;
    }
  });
}

Status load_lmdb_usage(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs(path, kLmdbUsageInput, map, [](PersonYearCost& e, const LmdbUsageRow& row) {
    // All three usage measures are summed per person and year, volume included, although no reader
    // uses it.
    e.lmdb_dispenses += row.dispenses;
    e.lmdb_packages += row.packages;
    e.lmdb_volume += row.volume;
  });
}

Status load_lmdb_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs(path, kLmdbCostInput, map, [](PersonYearCost& e, const LmdbCostRow& row) {
    // Each row adds its cost and one observed row, so observed cost divided by observed rows is
    // the mean cost per row.
    e.lmdb_observed_cost += row.cost;
    e.lmdb_observed_rows += 1;
  });
}

Status load_hospital_drugs_usage(const OptionalPath& path, PersonYearCostMap& map) {
  return load_costs(path, kHospitalDrugsInput, map,
                    [](PersonYearCost& e, const HospitalDrugsRow& row) {
                      // The hospital drug cost of a person-year is the sum of its rows' adm_price,
                      // with dispenses summed alongside.
                      e.hospital_drugs_dispenses += row.dispenses;
                      e.hospital_drugs_cost += row.adm_price;
                    });
}

}  // namespace tolvane
