// The cost loaders against files written by an independent Arrow implementation, in the
// column kinds the loaders read (default), in other kinds (types) and with irregular
// batches (edge). The expected sums are rebuilt from that implementation's own decoding
// of every cell (expected/<file>.values.json) with the loaders' kind rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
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

const std::initializer_list<const char*> kNumeric = {"float64", "int32", "int64", "uint32"};
const std::vector<std::string> kNumericKinds(kNumeric.begin(), kNumeric.end());

using Key = std::pair<std::string, int32_t>;
using Expected = std::map<Key, PersonYearCost>;

// A column a loader reads, with the kinds it reads it from.
struct ReadColumn {
  std::string name;
  std::vector<std::string> kinds;
};

// One cost file: its loader, the columns it reads after the person-year key, and what a
// usable row adds to the expected entry of its key (false: the row adds no entry).
struct CostFile {
  std::string stem;
  std::function<Status(const OptionalPath&, PersonYearCostMap&)> load;
  std::vector<ReadColumn> columns;
  std::function<bool(const Decoded&, const json&, int64_t, PersonYearCost*)> add;
};

const std::vector<CostFile> kCostFiles = {
    {"lpr_cost_placeholder",
     load_lpr_cost_placeholder,
     {{"contact_count", {"int64"}}, {"cost", kNumericKinds}},
     [](const Decoded& d, const json& b, int64_t r, PersonYearCost* c) {
       if (c == nullptr) return true;
       c->lpr_episodes += 1.0;
       c->lpr_contacts += value(d, b, r, "contact_count", {"int64"}).value_or(0.0);
       if (const auto cost = value(d, b, r, "cost", kNumeric)) {
         c->lpr_observed_cost += *cost;
         c->lpr_observed_rows += 1;
       }
       return true;
     }},
    {"lmdb_usage",
     load_lmdb_usage,
     // volume reaches no result: of another kind it adds nothing, and is not refused.
     {{"dispenses", {"uint32"}}, {"packages", kNumericKinds}},
     [](const Decoded& d, const json& b, int64_t r, PersonYearCost* c) {
       if (c == nullptr) return true;
       c->lmdb_dispenses += value(d, b, r, "dispenses", {"uint32"}).value_or(0.0);
       c->lmdb_packages += value(d, b, r, "packages", kNumeric).value_or(0.0);
       c->lmdb_volume += value(d, b, r, "volume", kNumeric).value_or(0.0);
       return true;
     }},
    {"lmdb_cost_placeholder",
     load_lmdb_cost_placeholder,
     {{"cost", kNumericKinds}},
     [](const Decoded& d, const json& b, int64_t r, PersonYearCost* c) {
       const auto cost = value(d, b, r, "cost", kNumeric);
       if (!cost) return false;
       if (c == nullptr) return true;
       c->lmdb_observed_cost += *cost;
       c->lmdb_observed_rows += 1;
       return true;
     }},
    {"hospital_drugs_usage",
     load_hospital_drugs_usage,
     {{"dispenses", {"uint32"}}, {"adm_price", kNumericKinds}},
     [](const Decoded& d, const json& b, int64_t r, PersonYearCost* c) {
       if (c == nullptr) return true;
       c->hospital_drugs_dispenses += value(d, b, r, "dispenses", {"uint32"}).value_or(0.0);
       c->hospital_drugs_cost += value(d, b, r, "adm_price", kNumeric).value_or(0.0);
       return true;
     }},
};

// "column {i} ({name}) is " for the first column the file reads in a kind it does not read
// (the key first), or nothing.
std::optional<std::string> refused_column(const Decoded& d, const CostFile& file) {
  std::vector<ReadColumn> columns = {{"person_id", {"utf8"}}, {"year", {"int32"}}};
  columns.insert(columns.end(), file.columns.begin(), file.columns.end());
  for (const ReadColumn& c : columns) {
    const auto [position, kind] = d.column(c.name);
    if (position < 0 || std::ranges::find(c.kinds, kind) != c.kinds.end()) continue;
    return "column " + std::to_string(position) + " (" + c.name + ") is ";
  }
  return std::nullopt;
}

// Adds every usable row of the file.
void expect_rows(const Decoded& d, const CostFile& file, Expected& e) {
  d.rows([&](const json& batch, int64_t r) {
    const auto id = d.column("person_id");
    const json* id_cell = id.second == "utf8" ? Decoded::cell(batch, id.first, r) : nullptr;
    const auto year = value(d, batch, r, "year", {"int32"});
    if (id_cell == nullptr || !year || !file.add(d, batch, r, nullptr)) return;
    file.add(d, batch, r, &e[Key{id_cell->get<std::string>(), static_cast<int32_t>(*year)}]);
  });
}

// NaN sums compare equal to NaN.
bool same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// A file whose checked columns are all of kinds the loader reads gives the sums of the
// independent decoding, the types folder's float32 volume adding nothing; one with such a
// column of another kind (the types folder's date32 year of LMDB costs) ends its load,
// naming the column, and adds nothing.
TEST(CostLoadersInterop, MatchAnIndependentDecodingOfEveryCell) {
  size_t refusals = 0;
  for (const char* folder : {"default", "types", "edge"}) {
    SCOPED_TRACE(folder);
    const fs::path dir = kData / folder;
    PersonYearCostMap map;
    Expected expected;
    for (const CostFile& file : kCostFiles) {
      SCOPED_TRACE(file.stem);
      const fs::path path = dir / (file.stem + ".arrow");
      const Decoded decoded(dir / "expected" / (file.stem + ".values.json"));
      const Status status = file.load(path, map);
      if (const auto refusal = refused_column(decoded, file)) {
        ++refusals;
        ASSERT_FALSE(status);
        const auto* arrow = std::get_if<ArrowError>(&status.error());
        ASSERT_NE(arrow, nullptr);
        EXPECT_TRUE(arrow->message.starts_with(path.string() + ": " + *refusal)) << arrow->message;
        continue;
      }
      ASSERT_TRUE(status) << render_error(status.error());
      expect_rows(decoded, file, expected);
    }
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
  EXPECT_EQ(refusals, 1u);
}

}  // namespace
}  // namespace tolvane
