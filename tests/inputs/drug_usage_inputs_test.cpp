#include "tolvane/src/inputs/drug_usage_inputs.hpp"
#include "brindel/src/expected.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/inputs/arrow_files.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace tolvane {
namespace {

using aw::Type;
using DrugUsageInputs = testing::TempDirTest;
using testing::write_arrow;

std::string arrow_message(const PipelineError& error) {
  const auto* arrow = std::get_if<ArrowError>(&error);
  return arrow ? arrow->message : "not an Arrow error: " + render_error(error);
}

// An LMDB ATC record copied out of its batch.
struct OwnedRecord {
  std::string person_id;
  std::string atc_code;
  double dispenses, packages, volume;
  int32_t year;
};

Result<std::vector<OwnedRecord>> lmdb_records(const std::optional<std::filesystem::path>& path) {
  std::vector<OwnedRecord> out;
  auto status = load_lmdb_atc_level1(path, [&](const LmdbAtcLevel1Record& r) {
    out.push_back({std::string(r.person_id), std::string(r.atc_code), r.dispenses, r.packages,
                   r.volume, r.year});
  });
  if (!status) return brindel::fail(std::move(status.error()));
  return out;
}

const aw::Schema kLmdbSchema = {{"person_id", Type::Utf8}, {"year", Type::Int32},
                                {"atc_code", Type::Utf8},  {"dispenses", Type::UInt32},
                                {"packages", Type::Int64}, {"volume", Type::Float64}};

TEST_F(DrugUsageInputs, AbsentPathGivesNoRowsWithoutOpeningAnything) {
  EXPECT_TRUE(lmdb_records(std::nullopt)->empty());
  EXPECT_TRUE(load_hospital_drug_atc(std::nullopt)->empty());
  EXPECT_TRUE(load_hospital_drug_products(std::nullopt)->empty());
}

TEST_F(DrugUsageInputs, LmdbRecordsKeepFileOrderAcrossBatchesAndSkipRowsWithoutKeys) {
  const auto path = dir_ / "lmdb_atc_level1.arrow";
  write_arrow(
      path, kLmdbSchema,
      {{aw::texts({"p1", std::nullopt, "p2", "p3"}), aw::ints({2020, 2020, std::nullopt, 2021}),
        aw::texts({"N", "A", "B", std::nullopt}), aw::ints({4294967295, 1, 1, 1}),
        aw::ints({-3, 1, 1, 1}), aw::floats({0.25, 1.0, 1.0, 1.0})},
       {aw::texts({"p4", "p5"}), aw::ints({-7, 2019}), aw::texts({"", "C"}),
        aw::ints({std::nullopt, 2}), aw::ints({std::nullopt, 5}),
        aw::floats({std::nullopt, 1.5})}});
  auto records = lmdb_records(path);
  ASSERT_TRUE(records) << render_error(records.error());
  ASSERT_EQ(records->size(), 3u);
  const OwnedRecord& first = (*records)[0];
  EXPECT_EQ(first.person_id, "p1");
  EXPECT_EQ(first.atc_code, "N");
  EXPECT_EQ(first.year, 2020);
  EXPECT_EQ(first.dispenses, 4294967295.0);
  EXPECT_EQ(first.packages, -3.0);  // 64-bit integer packages read as they are
  EXPECT_EQ(first.volume, 0.25);
  // An empty code is a present code; null dispenses, packages and volume read as 0.
  const OwnedRecord& empty_code = (*records)[1];
  EXPECT_EQ(empty_code.person_id, "p4");
  EXPECT_EQ(empty_code.atc_code, "");
  EXPECT_EQ(empty_code.year, -7);
  EXPECT_EQ(empty_code.dispenses, 0.0);
  EXPECT_EQ(empty_code.packages, 0.0);
  EXPECT_EQ(empty_code.volume, 0.0);
  EXPECT_EQ((*records)[2].person_id, "p5");
  EXPECT_EQ((*records)[2].packages, 5.0);
}

TEST_F(DrugUsageInputs, LmdbColumnKindsDecideWhatIsRead) {
  struct Case {
    const char* name;
    aw::Schema schema;
    size_t records;
    double dispenses, packages, volume;
  };
  const std::vector<Case> cases = {
      {"dispenses only as UInt32",
       {{"person_id", Type::Utf8},
        {"year", Type::Int32},
        {"atc_code", Type::Utf8},
        {"dispenses", Type::Int64},
        {"packages", Type::Float64},
        {"volume", Type::UInt32}},
       1,
       0.0,
       7.0,
       7.0},
      {"year as Int64 makes every row unusable",
       {{"person_id", Type::Utf8},
        {"year", Type::Int64},
        {"atc_code", Type::Utf8},
        {"dispenses", Type::UInt32}},
       0,
       0,
       0,
       0},
      {"text only with 32-bit offsets",
       {{"person_id", Type::Utf8},
        {"year", Type::Int32},
        {"atc_code", Type::LargeUtf8},
        {"dispenses", Type::UInt32}},
       0,
       0,
       0,
       0},
      {"dictionary codes are not text",
       {{"person_id", Type::DictionaryUtf8},
        {"year", Type::Int32},
        {"atc_code", Type::Utf8},
        {"dispenses", Type::UInt32}},
       0,
       0,
       0,
       0},
      {"the first of two year columns counts",
       {{"person_id", Type::Utf8},
        {"year", Type::Int64},
        {"atc_code", Type::Utf8},
        {"dispenses", Type::UInt32},
        {"year", Type::Int32}},
       0,
       0,
       0,
       0},
      {"a later year column of another kind is ignored",
       {{"person_id", Type::Utf8},
        {"year", Type::Int32},
        {"atc_code", Type::Utf8},
        {"dispenses", Type::UInt32},
        {"year", Type::Utf8}},
       1,
       7.0,
       0.0,
       0.0},
      {"optional columns absent",
       {{"dispenses", Type::UInt32},
        {"atc_code", Type::Utf8},
        {"year", Type::Int32},
        {"person_id", Type::Utf8}},
       1,
       7.0,
       0.0,
       0.0},
      {"packages and volume of unaccepted kinds",
       {{"person_id", Type::Utf8},
        {"year", Type::Int32},
        {"atc_code", Type::Utf8},
        {"dispenses", Type::UInt32},
        {"packages", Type::Float32},
        {"volume", Type::Int16}},
       1,
       7.0,
       0.0,
       0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aw::Batch batch;
    for (const aw::Field& field : c.schema) {
      if (aw::cells_of(field.type) == aw::Cells::Texts) {
        batch.push_back(aw::texts({"x"}));
      } else if (aw::cells_of(field.type) == aw::Cells::Floats) {
        batch.push_back(aw::floats({7.0}));
      } else {
        batch.push_back(aw::ints({field.name == "year" ? 2020 : 7}));
      }
    }
    const auto path = dir_ / "lmdb.arrow";
    write_arrow(path, c.schema, {batch});
    auto records = lmdb_records(path);
    ASSERT_TRUE(records) << render_error(records.error());
    ASSERT_EQ(records->size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(records->front().dispenses, c.dispenses);
    EXPECT_EQ(records->front().packages, c.packages);
    EXPECT_EQ(records->front().volume, c.volume);
  }
}

TEST_F(DrugUsageInputs, LmdbMissingRequiredColumnFailsBeforeAnyBatch) {
  const std::vector<std::string> required = {"person_id", "year", "atc_code", "dispenses"};
  for (const std::string& missing : required) {
    SCOPED_TRACE(missing);
    aw::Schema schema;
    aw::Batch batch;
    for (const aw::Field& field : kLmdbSchema) {
      if (field.name == missing) continue;
      schema.push_back(field);
      batch.push_back(aw::cells_of(field.type) == aw::Cells::Texts    ? aw::texts({"x"})
                      : aw::cells_of(field.type) == aw::Cells::Floats ? aw::floats({1.0})
                                                                      : aw::ints({2020}));
    }
    const auto path = dir_ / "lmdb.arrow";
    // The damaged batch is never reached: the columns are checked first.
    write_arrow(path, schema, {batch}, 0, aw::Fault::BufferOutOfBounds);
    auto records = lmdb_records(path);
    ASSERT_FALSE(records);
    EXPECT_EQ(arrow_message(records.error()), "lmdb_atc_level1.arrow missing required columns");
  }
  // A required name in another letter case does not count.
  const auto path = dir_ / "upper.arrow";
  write_arrow(path,
              {{"person_id", Type::Utf8},
               {"YEAR", Type::Int32},
               {"atc_code", Type::Utf8},
               {"dispenses", Type::UInt32}},
              {});
  auto records = lmdb_records(path);
  ASSERT_FALSE(records);
  EXPECT_EQ(arrow_message(records.error()), "lmdb_atc_level1.arrow missing required columns");
  // So does a file without any field.
  write_arrow(path, {}, {});
  records = lmdb_records(path);
  ASSERT_FALSE(records);
  EXPECT_EQ(arrow_message(records.error()), "lmdb_atc_level1.arrow missing required columns");
}

TEST_F(DrugUsageInputs, HospitalAtcRowsPassThroughWithTheirDefaults) {
  const auto path = dir_ / "hospital_drug_atc.arrow";
  write_arrow(path,
              {{"share_of_total", Type::Float64},
               {"total_cost", Type::Int64},
               {"dispenses", Type::UInt32},
               {"atc_code", Type::Utf8}},
              {{aw::floats({0.75, 0.25, std::nullopt}), aw::ints({300, std::nullopt, 5}),
                aw::ints({3, 1, std::nullopt}), aw::texts({"B01", std::nullopt, "L04"})}});
  auto rows = load_hospital_drug_atc(path);
  ASSERT_TRUE(rows) << render_error(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].atc_code, "B01");
  EXPECT_EQ((*rows)[0].dispenses, 3.0);
  EXPECT_EQ((*rows)[0].total_cost, 300.0);
  EXPECT_EQ((*rows)[0].share_of_total, 0.75);
  EXPECT_EQ((*rows)[1].atc_code, "L04");
  EXPECT_EQ((*rows)[1].dispenses, 0.0);
  EXPECT_EQ((*rows)[1].total_cost, 5.0);
  EXPECT_EQ((*rows)[1].share_of_total, 0.0);
}

TEST_F(DrugUsageInputs, HospitalInputsWithoutTheirKeyColumnGiveNoRows) {
  const auto atc = dir_ / "atc.arrow";
  write_arrow(atc, {{"atc", Type::Utf8}, {"dispenses", Type::UInt32}},
              {{aw::texts({"B01"}), aw::ints({3})}});
  auto atc_rows = load_hospital_drug_atc(atc);
  ASSERT_TRUE(atc_rows) << render_error(atc_rows.error());
  EXPECT_TRUE(atc_rows->empty());
  const auto products = dir_ / "products.arrow";
  write_arrow(products, {{"atc_code", Type::Utf8}, {"product_code", Type::Int32}},
              {{aw::texts({"B01"}), aw::ints({3})}});
  auto product_rows = load_hospital_drug_products(products);
  ASSERT_TRUE(product_rows) << render_error(product_rows.error());
  EXPECT_TRUE(product_rows->empty());
}

TEST_F(DrugUsageInputs, ProductRowsKeepAbsentTextsAndReadOnlyUInt32Dispenses) {
  const auto path = dir_ / "hospital_drug_products.arrow";
  write_arrow(path,
              {{"product_code", Type::Utf8},
               {"name", Type::Utf8},
               {"dispenses", Type::Int64},
               {"total_cost", Type::Float64},
               {"share_of_total", Type::Int32}},
              {{aw::texts({"P1", "P2", std::nullopt}), aw::texts({std::nullopt, "", "x"}),
                aw::ints({9, 9, 9}), aw::floats({1.5, 2.5, 3.5}), aw::ints({1, 0, 0})}});
  auto rows = load_hospital_drug_products(path);
  ASSERT_TRUE(rows) << render_error(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  const HospitalDrugProductRow& p1 = (*rows)[0];
  EXPECT_EQ(p1.product_code, "P1");
  EXPECT_EQ(p1.atc, std::nullopt);   // no atc column
  EXPECT_EQ(p1.name, std::nullopt);  // null name keeps the row
  EXPECT_EQ(p1.dispenses, 0.0);      // 64-bit dispenses are not read
  EXPECT_EQ(p1.total_cost, 1.5);
  EXPECT_EQ(p1.share_of_total, 1.0);
  EXPECT_EQ((*rows)[1].name, std::optional<std::string>(""));
}

TEST_F(DrugUsageInputs, UnreadableFilesAndBatchesAreArrowErrorsNamingThePath) {
  using Load = std::function<std::optional<PipelineError>(const std::filesystem::path&)>;
  const auto error_of = [](auto result) -> std::optional<PipelineError> {
    if (result) return std::nullopt;
    return std::move(result.error());
  };
  const std::vector<std::pair<const char*, Load>> loaders = {
      {"lmdb", [&](const auto& p) { return error_of(lmdb_records(p)); }},
      {"atc", [&](const auto& p) { return error_of(load_hospital_drug_atc(p)); }},
      {"products", [&](const auto& p) { return error_of(load_hospital_drug_products(p)); }},
  };
  // A schema every loader accepts; its first column is each loader's key.
  const aw::Schema schema = {{"person_id", Type::Utf8},
                             {"year", Type::Int32},
                             {"atc_code", Type::Utf8},
                             {"dispenses", Type::UInt32},
                             {"product_code", Type::Utf8}};
  const aw::Batch good = {aw::texts({"p"}), aw::ints({2020}), aw::texts({"A"}), aw::ints({1}),
                          aw::texts({"P"})};
  const auto damaged = dir_ / "damaged.arrow";
  write_arrow(damaged, schema, {good, good}, 1, aw::Fault::BufferOutOfBounds);
  const auto text = write("text.arrow", "person_id,year\n");
  for (const auto& [name, load] : loaders) {
    SCOPED_TRACE(name);
    // The good first batch is dropped with the failure of the second.
    auto error = load(damaged);
    ASSERT_TRUE(error);
    EXPECT_TRUE(arrow_message(*error).starts_with(damaged.string() + ": "))
        << arrow_message(*error);
    EXPECT_GT(arrow_message(*error).size(), damaged.string().size() + 2);
    error = load(text);
    ASSERT_TRUE(error);
    EXPECT_TRUE(arrow_message(*error).starts_with(text.string() + ": ")) << arrow_message(*error);
    // A path that cannot be opened is an I/O error, not an Arrow one.
    error = load(dir_ / "missing.arrow");
    ASSERT_TRUE(error);
    EXPECT_TRUE(std::holds_alternative<brindel::IoError>(*error)) << render_error(*error);
  }
}

}  // namespace
}  // namespace tolvane
