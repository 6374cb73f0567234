/*
 * Tests the four cost loaders, which read Arrow files into a PersonYearCostMap keyed by person id
 * and year. Several loaders can add into the same map. Each test writes a file into a temporary
 * directory with write_arrow, loads it, and checks either the summed fields of chosen keys or, for
 * a refused file, the ArrowError message and that nothing was added. The cases cover column kinds,
 * null cells and null-type columns, unusable keys, missing columns, unreadable inputs and an
 * absent path.
 */
#include "tolvane/src/inputs/cost_loaders.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <variant>
#include <vector>

#include "tests/inputs/arrow_files.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace tolvane {
namespace {

using aw::Type;
using CostLoaders = testing::TempDirTest;
using testing::write_arrow;

// The four rows make three keys: a 2010 twice, a 2011 and b 2010. The two a 2010 rows show how
// values sum.
const std::vector<std::optional<std::string>> kIds = {"a", "a", "a", "b"};
const std::vector<std::optional<int64_t>> kYears = {2010, 2010, 2011, 2010};

TEST_F(CostLoaders, LprCountsEveryRowAsAnEpisode) {
  const auto path = dir_ / "lpr.arrow";
  write_arrow(path,
              {{"person_id", Type::Utf8},
               {"year", Type::Int32},
               {"contact_count", Type::Int64},
               {"cost", Type::UInt32}},
              {{aw::texts(kIds), aw::ints(kYears), aw::ints({2, 3, std::nullopt, 4}),
                aw::ints({100, std::nullopt, std::nullopt, 7})}});
  PersonYearCostMap map;
  ASSERT_TRUE(load_lpr_cost_placeholder(path, map).has_value());
  ASSERT_EQ(map.size(), 3u);
  // For a 2010 the two rows give 2 episodes and contacts 2 + 3 = 5. Only the first row has a cost,
  // so the observed cost is 100 over 1 row. For a 2011 the null contact count adds 0 and the null
  // cost leaves observed rows at 0.
  const PersonYearCost& a = *map.find("a", 2010);
  EXPECT_EQ(a.lpr_episodes, 2.0);
  EXPECT_EQ(a.lpr_contacts, 5.0);
  EXPECT_EQ(a.lpr_observed_cost, 100.0);
  EXPECT_EQ(a.lpr_observed_rows, 1u);
  const PersonYearCost& a11 = *map.find("a", 2011);
  EXPECT_EQ(a11.lpr_episodes, 1.0);
  EXPECT_EQ(a11.lpr_observed_rows, 0u);
  EXPECT_EQ(map.find("b", 2010)->lpr_observed_cost, 7.0);
}

using Loader = std::function<Status(const OptionalPath&, PersonYearCostMap&)>;

// A column a loader reads, present in another kind, is another file format: the load ends
// before any row, naming the file and every such column with both kinds. Columns it does not
// read, or reads for no result, may be of any kind.
TEST_F(CostLoaders, ColumnsOfAnotherKindEndTheLoadByName) {
  struct Case {
    Loader load;
    aw::Schema schema;
    std::string refusal;  // after the path and ": "
  };
  const aw::Field id{"person_id", Type::Utf8};
  const aw::Field year{"year", Type::Int32};
  const std::vector<Case> cases = {
      {load_lpr_cost_placeholder,
       {id, {"year", Type::Int64}},
       "column 1 (year) is int64, expected int32"},
      {load_lpr_cost_placeholder,
       {{"person_id", Type::LargeUtf8}, year},
       "column 0 (person_id) is large_utf8, expected utf8"},
      {load_lpr_cost_placeholder,
       {id, year, {"contact_count", Type::Int32}},
       "column 2 (contact_count) is int32, expected int64"},
      {load_lpr_cost_placeholder,
       {id, year, {"cost", Type::Float32}},
       "column 2 (cost) is float32, expected float64, int32, int64 or uint32"},
      {load_lmdb_usage,
       {id, year, {"dispenses", Type::Int64}},
       "column 2 (dispenses) is int64, expected uint32"},
      // Every such column at once, but not volume, which no result reads.
      {load_lmdb_usage,
       {id, {"year", Type::Int64}, {"dispenses", Type::Int64}, {"volume", Type::Float32}},
       "column 1 (year) is int64, expected int32; column 2 (dispenses) is int64, expected "
       "uint32"},
      {load_lmdb_cost_placeholder,
       {id, {"year", Type::Int16}, {"cost", Type::Float64}},
       "column 1 (year) is int16, expected int32"},
      // A date32 column holds dates, not years or costs: read, it gives day counts.
      {load_lmdb_cost_placeholder,
       {id, {"year", Type::Date32}, {"cost", Type::Float64}},
       "column 1 (year) is date32, expected int32"},
      {load_lpr_cost_placeholder,
       {id, year, {"cost", Type::Date32}},
       "column 2 (cost) is date32, expected float64, int32, int64 or uint32"},
      // Not dispenses: counted only into the total events, which no result reads.
      {load_hospital_drugs_usage,
       {id, year, {"dispenses", Type::Int64}, {"adm_price", Type::Float32}},
       "column 3 (adm_price) is float32, expected float64, int32, int64 or uint32"},
  };
  // Each field's cells are chosen by its cell family: the ids for text kinds, 1.0 for float kinds,
  // and the year values for every other kind. The file is therefore readable, and only the column
  // kinds decide the refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    const auto path = dir_ / "costs.arrow";
    aw::Batch batch;
    for (const aw::Field& field : c.schema) {
      const aw::Cells cells = aw::cells_of(field.type);
      batch.push_back(cells == aw::Cells::Texts    ? aw::texts(kIds)
                      : cells == aw::Cells::Floats ? aw::floats({1.0, 1.0, 1.0, 1.0})
                                                   : aw::ints(kYears));
    }
    write_arrow(path, c.schema, {batch});
    PersonYearCostMap map;
    const Status status = c.load(path, map);
    ASSERT_FALSE(status.has_value());
    const auto* arrow = std::get_if<ArrowError>(&status.error());
    ASSERT_NE(arrow, nullptr);
    // The message is compared whole. Refusals of several columns are joined with "; " in column
    // order, and each names the kind found and the kinds the loader reads.
    EXPECT_EQ(arrow->message, path.string() + ": " + c.refusal);
    // The empty map shows the schema is refused before any row is added.
    EXPECT_TRUE(map.empty());
  }
}

// Arrow's null type holds nulls in any column: the rows count, the values add nothing.
TEST_F(CostLoaders, NullTypeColumnsAddNothing) {
  const auto lpr = dir_ / "lpr.arrow";
  write_arrow(lpr,
              {{"person_id", Type::Utf8},
               {"year", Type::Int32},
               {"contact_count", Type::Null},
               {"cost", Type::Null}},
              {{aw::texts(kIds), aw::ints(kYears), aw::nulls(4), aw::nulls(4)}});
  const auto lmdb = dir_ / "lmdb.arrow";
  write_arrow(lmdb, {{"person_id", Type::Utf8}, {"year", Type::Int32}, {"dispenses", Type::Null}},
              {{aw::texts(kIds), aw::ints(kYears), aw::nulls(4)}});
  PersonYearCostMap map;
  ASSERT_TRUE(load_lpr_cost_placeholder(lpr, map).has_value());
  // The second loader adds into the same map, so the shared keys of both files still count as
  // three.
  ASSERT_TRUE(load_lmdb_usage(lmdb, map).has_value());
  ASSERT_EQ(map.size(), 3u);
  const PersonYearCost& a = *map.find("a", 2010);
  EXPECT_EQ(a.lpr_episodes, 2.0);
  // The null-type contact and cost columns add 0 and count no observed row, while every row still
  // counts as an episode.
  EXPECT_EQ(a.lpr_contacts, 0.0);
  EXPECT_EQ(a.lpr_observed_rows, 0u);
  EXPECT_EQ(a.lmdb_dispenses, 0.0);
}

TEST_F(CostLoaders, LmdbUsageAndHospitalDrugsSumTheirCells) {
  const auto lmdb = dir_ / "lmdb.arrow";
  write_arrow(lmdb,
              {{"person_id", Type::Utf8},
               {"year", Type::Int32},
               {"dispenses", Type::UInt32},
               {"packages", Type::Int64},
               {"volume", Type::Float64}},
              {{aw::texts(kIds), aw::ints(kYears), aw::ints({1, std::nullopt, 4294967295, 2}),
                aw::ints({3, 4, std::nullopt, 1}), aw::floats({0.5, -1.0, 2.0, 3.0})}});
  const auto hospital = dir_ / "hospital.arrow";
  write_arrow(hospital,
              {{"person_id", Type::Utf8},
               {"year", Type::Int32},
               {"dispenses", Type::UInt32},
               {"adm_price", Type::Float64}},
              {{aw::texts(kIds), aw::ints(kYears), aw::ints({1, 2, 3, 4}),
                aw::floats({10.0, std::nullopt, 1.5, 2.5})}});
  PersonYearCostMap map;
  ASSERT_TRUE(load_lmdb_usage(lmdb, map).has_value());
  ASSERT_TRUE(load_hospital_drugs_usage(hospital, map).has_value());
  const PersonYearCost& a = *map.find("a", 2010);
  // a 2010 sums rows 0 and 1: dispenses 1 + null = 1, packages 3 + 4 = 7, volume 0.5 − 1.0 = −0.5,
  // hospital dispenses 1 + 2 = 3 and price 10 + null = 10.
  EXPECT_EQ(a.lmdb_dispenses, 1.0);
  EXPECT_EQ(a.lmdb_packages, 7.0);
  EXPECT_EQ(a.lmdb_volume, -0.5);
  EXPECT_EQ(a.hospital_drugs_dispenses, 3.0);
  EXPECT_EQ(a.hospital_drugs_cost, 10.0);
  // The largest uint32 value arrives as 4294967295, not as a negative signed number.
  EXPECT_EQ(map.find("a", 2011)->lmdb_dispenses, 4294967295.0);
  EXPECT_EQ(map.find("a", 2011)->lmdb_packages, 0.0);
}

TEST_F(CostLoaders, LmdbCostRowsWithoutCostCreateNoEntry) {
  const auto path = dir_ / "lmdb_cost.arrow";
  write_arrow(path, {{"person_id", Type::Utf8}, {"year", Type::Int32}, {"cost", Type::Float64}},
              {{aw::texts(kIds), aw::ints(kYears), aw::floats({5.0, 0.0, std::nullopt, 1.0})}});
  PersonYearCostMap map;
  ASSERT_TRUE(load_lmdb_cost_placeholder(path, map).has_value());
  // Costs 5 and 0 both count for a 2010, so a zero cost still counts as an observed row. The null
  // cost of a 2011 makes no entry at all, whereas the other loaders create an entry for every row
  // with a key.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.find("a", 2010)->lmdb_observed_rows, 2u);
  EXPECT_EQ(map.find("a", 2010)->lmdb_observed_cost, 5.0);
  EXPECT_EQ(map.find("a", 2011), nullptr);
}

TEST_F(CostLoaders, RowsWithoutAUsableKeyAreSkipped) {
  const auto path = dir_ / "lpr.arrow";
  // Row 0 has a null id and row 1 a null year, so only the last three rows, with ids "", "b" and "
  // b", make keys.
  write_arrow(path, {{"person_id", Type::Utf8}, {"year", Type::Int32}},
              {{aw::texts({std::nullopt, "a", "", "b", " b"}),
                aw::ints({2010, std::nullopt, 7, 2010, 2010})}});
  PersonYearCostMap map;
  ASSERT_TRUE(load_lpr_cost_placeholder(path, map).has_value());
  EXPECT_EQ(map.size(), 3u);
  EXPECT_NE(map.find("", 7), nullptr);  // an empty id is an id
  EXPECT_NE(map.find("b", 2010), nullptr);
  EXPECT_NE(map.find(" b", 2010), nullptr);  // ids are never trimmed
}

// The hospital-drug dispenses reach no result, so they are read from uint32 alone and any
// other kind (polars' int64, R's int32) counts 0 in every row, as a null would.
TEST_F(CostLoaders, HospitalDrugDispensesOfAnotherKindCountNothing) {
  // Each of these kinds is accepted rather than refused, yet adds 0 dispenses; adm_price 1 + 2 = 3
  // is still summed for a 2010.
  for (const Type type : {Type::Int64, Type::Int32, Type::Float64}) {
    const auto path = dir_ / "hospital.arrow";
    write_arrow(path,
                {{"person_id", Type::Utf8},
                 {"year", Type::Int32},
                 {"dispenses", type},
                 {"adm_price", Type::Float64}},
                {{aw::texts(kIds), aw::ints(kYears),
                  type == Type::Float64 ? aw::floats({2.0, 2.0, 2.0, 2.0}) : aw::ints({2, 2, 2, 2}),
                  aw::floats({1.0, 2.0, 3.0, 4.0})}});
    PersonYearCostMap map;
    ASSERT_TRUE(load_hospital_drugs_usage(path, map).has_value());
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find("a", 2010)->hospital_drugs_dispenses, 0.0);
    EXPECT_EQ(map.find("a", 2010)->hospital_drugs_cost, 3.0);
  }
}

// The file is always written as file.arrow, yet each message names the loader's own file name
// rather than the given path. "Year" does not match year, so column names are matched
// case-sensitively.
TEST_F(CostLoaders, MissingRequiredColumnsNameTheFile) {
  struct Case {
    Loader load;
    aw::Schema schema;
    const char* message;
  };
  const aw::Schema no_fields;
  const std::vector<Case> cases = {
      {load_lpr_cost_placeholder,
       {{"person_id", Type::Utf8}, {"Year", Type::Int32}},
       "lpr_cost_placeholder.arrow missing person_id/year"},
      {load_lpr_cost_placeholder, no_fields, "lpr_cost_placeholder.arrow missing person_id/year"},
      {load_lmdb_usage,
       {{"person_id", Type::Utf8}, {"year", Type::Int32}},
       "lmdb_usage.arrow missing person_id/year/dispenses"},
      {load_lmdb_cost_placeholder,
       {{"person_id", Type::Utf8}, {"year", Type::Int32}},
       "lmdb_cost_placeholder.arrow missing person_id/year/cost"},
      {load_hospital_drugs_usage,
       {{"person_id", Type::Utf8}, {"year", Type::Int32}, {"dispenses", Type::UInt32}},
       "hospital_drugs_usage.arrow missing required columns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto path = dir_ / "file.arrow";
    // No batches are written, because the schema alone decides this error.
    write_arrow(path, c.schema, {});
    PersonYearCostMap map;
    const Status status = c.load(path, map);
    ASSERT_FALSE(status.has_value());
    const auto* error = std::get_if<ArrowError>(&status.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, c.message);
  }
}

TEST_F(CostLoaders, UnreadableFilesAndBatchesAreErrors) {
  const aw::Schema schema = {{"person_id", Type::Utf8}, {"year", Type::Int32}};
  const aw::Batch batch = {aw::texts(kIds), aw::ints(kYears)};
  const auto damaged = dir_ / "damaged.arrow";
  write_arrow(damaged, schema, {batch, batch}, 1);
  const auto text = write("text.arrow", "person_id,year\n");
  std::filesystem::create_directory(dir_ / "folder.arrow");

  PersonYearCostMap map;
  // A failure partway through does not undo rows already added, so after an error the map can be
  // partly filled.
  Status status = load_lpr_cost_placeholder(damaged, map);
  ASSERT_FALSE(status.has_value());
  const auto* arrow = std::get_if<ArrowError>(&status.error());
  ASSERT_NE(arrow, nullptr);
  EXPECT_TRUE(arrow->message.starts_with(damaged.string() + ": ")) << arrow->message;
  EXPECT_EQ(map.size(), 3u);  // the first batch was loaded

  // A text file under an .arrow name is still an ArrowError, prefixed with the path.
  status = load_lmdb_usage(text, map);
  ASSERT_FALSE(status.has_value());
  arrow = std::get_if<ArrowError>(&status.error());
  ASSERT_NE(arrow, nullptr);
  EXPECT_TRUE(arrow->message.starts_with(text.string() + ": ")) << arrow->message;

  status = load_hospital_drugs_usage(dir_ / "folder.arrow", map);
  ASSERT_FALSE(status.has_value());
  // A directory fails as an IoError, not an ArrowError.
  EXPECT_TRUE(std::holds_alternative<brindel::IoError>(status.error()));
}

TEST_F(CostLoaders, PersonIdThatIsNotUtf8EndsTheLoadWithThePath) {
  const auto path = dir_ / "lpr.arrow";
  write_arrow(path, {{"person_id", Type::Utf8}, {"year", Type::Int32}},
              {{aw::texts({"a", "b\xE9"}), aw::ints({2010, 2010})}});
  PersonYearCostMap map;
  const Status status = load_lpr_cost_placeholder(path, map);
  ASSERT_FALSE(status.has_value());
  const auto* arrow = std::get_if<ArrowError>(&status.error());
  ASSERT_NE(arrow, nullptr);
  // The message locates the bad cell by batch, column position and name, and row.
  EXPECT_EQ(
      arrow->message,
      path.string() + ": record batch 0: column 0 (person_id), row 1: text is not valid UTF-8");
  // The valid first row leaves no entry either.
  EXPECT_TRUE(map.empty());
}

TEST_F(CostLoaders, NoPathDoesNothing) {
  PersonYearCostMap map;
  for (const Loader& load :
       std::vector<Loader>{load_lpr_cost_placeholder, load_lmdb_usage, load_lmdb_cost_placeholder,
                           load_hospital_drugs_usage}) {
    // An absent path counts as success for every loader and adds nothing to the map.
    EXPECT_TRUE(load(std::nullopt, map).has_value());
  }
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace tolvane
