// The cost loaders against files written by an independent Arrow implementation, in the
// column kinds the loaders read (default), in other kinds (types) and with irregular
// batches (edge). The expected sums are rebuilt from that implementation's own decoding
// of every cell (expected/<file>.values.json) with the loaders' kind rules.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "tolvane/src/inputs/cost_loaders.hpp"

namespace tolvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kData = fs::path(TOLVANE_TEST_DATA) / "arrow";

// One decoded file: per batch, a cell accessor by column name.
class Decoded {
 public:
  explicit Decoded(const fs::path& path) { std::ifstream(path) >> doc_; }

  // Calls visit(batch, row) for every row of every batch.
  template <class Visit>
  void rows(Visit visit) const {
    for (const json& batch : doc_["batches"]) {
      for (int64_t r = 0; r < batch["rows"].get<int64_t>(); ++r) visit(batch, r);
    }
  }
  // The kind of the first field named `name`, or "" when there is none.
  std::pair<int, std::string> column(const std::string& name) const {
    const json& fields = doc_["fields"];
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i]["name"] == name) return {static_cast<int>(i), fields[i]["kind"]};
    }
    return {-1, ""};
  }
  static const json* cell(const json& batch, int column, int64_t row) {
    if (column < 0 || batch["columns"][column].is_null()) return nullptr;
    const json& c = batch["columns"][column][row];
    return c.is_null() ? nullptr : &c;
  }

 private:
  json doc_;
};

double number(const json& cell) {
  if (cell.is_number()) return cell.get<double>();
  const std::string text = cell.get<std::string>();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  return static_cast<double>(std::stoll(text));  // int64 cells are decimal texts
}

// A cell of `name` when its column has one of the `kinds`.
std::optional<double> value(const Decoded& d, const json& batch, int64_t row,
                            const std::string& name, std::initializer_list<const char*> kinds) {
  const auto [column, kind] = d.column(name);
  bool accepted = false;
  for (const char* k : kinds) accepted = accepted || kind == k;
  const json* c = accepted ? Decoded::cell(batch, column, row) : nullptr;
  if (c == nullptr) return std::nullopt;
  return number(*c);
}

const std::initializer_list<const char*> kNumeric = {"float64", "int32", "date32", "int64",
                                                     "uint32"};

using Key = std::pair<std::string, int32_t>;
using Expected = std::map<Key, PersonYearCost>;

// Adds every usable row of the file through `add`.
template <class Add>
void expect_rows(const fs::path& values, Add add) {
  const Decoded d(values);
  d.rows([&](const json& batch, int64_t r) {
    const auto id = d.column("person_id");
    const json* id_cell = id.second == "utf8" ? Decoded::cell(batch, id.first, r) : nullptr;
    const auto year = value(d, batch, r, "year", {"int32", "date32"});
    if (id_cell == nullptr || !year) return;
    add(d, batch, r, Key{id_cell->get<std::string>(), static_cast<int32_t>(*year)});
  });
}

Expected expected_costs(const fs::path& dir) {
  Expected e;
  expect_rows(dir / "expected/lpr_cost_placeholder.values.json",
              [&](const Decoded& d, const json& b, int64_t r, const Key& key) {
                PersonYearCost& c = e[key];
                c.lpr_episodes += 1.0;
                c.lpr_contacts += value(d, b, r, "contact_count", {"int64"}).value_or(0.0);
                if (const auto cost = value(d, b, r, "cost", kNumeric)) {
                  c.lpr_observed_cost += *cost;
                  c.lpr_observed_rows += 1;
                }
              });
  expect_rows(dir / "expected/lmdb_usage.values.json",
              [&](const Decoded& d, const json& b, int64_t r, const Key& key) {
                PersonYearCost& c = e[key];
                c.lmdb_dispenses += value(d, b, r, "dispenses", {"uint32"}).value_or(0.0);
                c.lmdb_packages += value(d, b, r, "packages", kNumeric).value_or(0.0);
                c.lmdb_volume += value(d, b, r, "volume", kNumeric).value_or(0.0);
              });
  expect_rows(dir / "expected/lmdb_cost_placeholder.values.json",
              [&](const Decoded& d, const json& b, int64_t r, const Key& key) {
                const auto cost = value(d, b, r, "cost", kNumeric);
                if (!cost) return;
                PersonYearCost& c = e[key];
                c.lmdb_observed_cost += *cost;
                c.lmdb_observed_rows += 1;
              });
  expect_rows(dir / "expected/hospital_drugs_usage.values.json",
              [&](const Decoded& d, const json& b, int64_t r, const Key& key) {
                PersonYearCost& c = e[key];
                c.hospital_drugs_dispenses += value(d, b, r, "dispenses", {"uint32"}).value_or(0.0);
                c.hospital_drugs_cost += value(d, b, r, "adm_price", kNumeric).value_or(0.0);
              });
  return e;
}

// NaN sums compare equal to NaN.
bool same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

TEST(CostLoadersInterop, MatchAnIndependentDecodingOfEveryCell) {
  for (const char* folder : {"default", "types", "edge"}) {
    SCOPED_TRACE(folder);
    const fs::path dir = kData / folder;
    PersonYearCostMap map;
    ASSERT_TRUE(load_lpr_cost_placeholder(dir / "lpr_cost_placeholder.arrow", map));
    ASSERT_TRUE(load_lmdb_usage(dir / "lmdb_usage.arrow", map));
    ASSERT_TRUE(load_lmdb_cost_placeholder(dir / "lmdb_cost_placeholder.arrow", map));
    ASSERT_TRUE(load_hospital_drugs_usage(dir / "hospital_drugs_usage.arrow", map));
    const Expected expected = expected_costs(dir);
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(map.size(), expected.size());
    for (const auto& [key, e] : expected) {
      const PersonYearCost* got = map.find(key.first, key.second);
      ASSERT_NE(got, nullptr) << key.first << " " << key.second;
      EXPECT_TRUE(
          same(got->lpr_episodes, e.lpr_episodes) && same(got->lpr_contacts, e.lpr_contacts) &&
          same(got->lpr_observed_cost, e.lpr_observed_cost) &&
          got->lpr_observed_rows == e.lpr_observed_rows &&
          same(got->lmdb_dispenses, e.lmdb_dispenses) &&
          same(got->lmdb_packages, e.lmdb_packages) && same(got->lmdb_volume, e.lmdb_volume) &&
          same(got->lmdb_observed_cost, e.lmdb_observed_cost) &&
          got->lmdb_observed_rows == e.lmdb_observed_rows &&
          same(got->hospital_drugs_dispenses, e.hospital_drugs_dispenses) &&
          same(got->hospital_drugs_cost, e.hospital_drugs_cost))
          << key.first << " " << key.second;
    }
  }
}

}  // namespace
}  // namespace tolvane
