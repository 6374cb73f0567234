/*
 * Tests the three drug-usage loaders (LMDB ATC level 1, hospital drug ATC and hospital drug
 * products) and check_drug_inputs against Arrow IPC files that testing::write_arrow or
 * aw::encode_arrow_file build in the fixture's temporary folder, some with a deliberately damaged
 * batch. lmdb_records turns the callback-based LMDB loader into a vector of owned records, so all
 * three loaders can be asserted on in the same way. status_of reduces any Result to a Status, and
 * arrow_message pulls out the text that each refusal is compared against. The tests pin down which
 * rows are kept, how nulls default, and what each refusal says. They also check that column kinds
 * are checked before any batch is decoded.
 */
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

// Returns the ArrowError's message, or a string starting "not an Arrow error: " plus the rendered
// error. A wrong error kind then fails the EXPECT_EQ with a readable difference.
std::string arrow_message(const PipelineError& error) {
  const auto* arrow = std::get_if<ArrowError>(&error);
  return arrow ? arrow->message : "not an Arrow error: " + render_error(error);
}

// An LMDB ATC record copied out of its batch.
struct OwnedRecord {
  std::string person_id;
  std::string atc_code;
  // All three quantities are compared as doubles, whatever their column kind; for example, a
  // UInt32 4294967295 reads as 4294967295.0 and an Int64 -3 reads as -3.0.
  double dispenses, packages, volume;
  int32_t year;
};

// Collects each record the loader passes to the callback, in call order. On failure only the error
// is returned, so records from batches read before the failing one never reach the caller.
Result<std::vector<OwnedRecord>> lmdb_records(const std::optional<std::filesystem::path>& path) {
  std::vector<OwnedRecord> out;
  // The text fields are turned into std::string inside the callback, so each stored record owns
  // its text.
  auto status = load_lmdb_atc_level1(path, [&](const LmdbAtcLevel1Record& r) {
    out.push_back({std::string(r.person_id), std::string(r.atc_code), r.dispenses, r.packages,
                   r.volume, r.year});
  });
  // The vector filled so far is dropped here; the test at 450 relies on this when a good batch
  // precedes a damaged one.
  if (!status) return brindel::fail(std::move(status.error()));
  return out;
}

// Keeps only success or the error of a Result. The three loaders return different value types, so
// this lets one conditional at 339 choose among them.
template <class T>
Status status_of(Result<T> result) {
  if (!result) return brindel::fail(std::move(result.error()));
  return {};
}

// The full LMDB layout in the kinds the loader reads. Positions 0 to 5 are the column numbers that
// appear in the refusal messages, such as "column 1 (year)".
const aw::Schema kLmdbSchema = {{"person_id", Type::Utf8}, {"year", Type::Int32},
                                {"atc_code", Type::Utf8},  {"dispenses", Type::UInt32},
                                {"packages", Type::Int64}, {"volume", Type::Float64}};

// An absent path counts as no input: each loader succeeds with no rows.
TEST_F(DrugUsageInputs, AbsentPathGivesNoRowsWithoutOpeningAnything) {
  EXPECT_TRUE(lmdb_records(std::nullopt)->empty());
  EXPECT_TRUE(load_hospital_drug_atc(std::nullopt)->empty());
  EXPECT_TRUE(load_hospital_drug_products(std::nullopt)->empty());
}

// Trace: batch 0 keeps p1 and drops the next three rows, which have a null person_id, a null year
// and a null atc_code. Batch 1 keeps p4 (year -7, empty code) and p5. This gives three records in
// file order.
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
  // Negative years pass through, so no range check applies to year.
  EXPECT_EQ(empty_code.year, -7);
  EXPECT_EQ(empty_code.dispenses, 0.0);
  EXPECT_EQ(empty_code.packages, 0.0);
  EXPECT_EQ(empty_code.volume, 0.0);
  EXPECT_EQ((*records)[2].person_id, "p5");
  EXPECT_EQ((*records)[2].packages, 5.0);
}

// A column the loader reads must be of a kind it reads: another kind ends the load naming
// it; the null type reads as nulls; columns it does not read may be of any kind.
TEST_F(DrugUsageInputs, LmdbColumnKindsDecideWhatIsRead) {
  // Expected numbers default to 0, which is what an absent or null numeric column reads as.
  struct Case {
    const char* name;
    aw::Schema schema;
    std::string refusal;  // after the path and ": "; empty when the file is read
    double dispenses = 0, packages = 0, volume = 0;
  };
  const aw::Field id{"person_id", Type::Utf8};
  const aw::Field year{"year", Type::Int32};
  const aw::Field code{"atc_code", Type::Utf8};
  const aw::Field dispenses{"dispenses", Type::UInt32};
  // In the first case, packages is written as floats 7.0 and volume as ints 7, so all three read
  // 7. In the cases that pass without packages or volume, only dispenses is 7. A null-type
  // dispenses reads as 0 even though dispenses is required.
  const std::vector<Case> cases = {
      {"numbers of any numeric kind",
       {id, year, code, dispenses, {"packages", Type::Float64}, {"volume", Type::UInt32}},
       "",
       7.0,
       7.0,
       7.0},
      {"dispenses only as UInt32",
       {id, year, code, {"dispenses", Type::Int64}},
       "column 3 (dispenses) is int64, expected uint32"},
      {"year as Int64",
       {id, {"year", Type::Int64}, code, dispenses},
       "column 1 (year) is int64, expected int32"},
      {"text only with 32-bit offsets",
       {id, year, {"atc_code", Type::LargeUtf8}, dispenses},
       "column 2 (atc_code) is large_utf8, expected utf8"},
      {"dictionary codes are not text",
       {{"person_id", Type::DictionaryUtf8}, year, code, dispenses},
       "column 0 (person_id) is dictionary<utf8>, expected utf8"},
      {"the first of two year columns counts",
       {id, {"year", Type::Int64}, code, dispenses, year},
       "column 1 (year) is int64, expected int32"},
      {"a later year column of another kind is ignored",
       {id, year, code, dispenses, {"year", Type::Utf8}},
       "",
       7.0},
      {"optional columns absent", {dispenses, code, year, id}, "", 7.0},
      {"packages of another kind",
       {id, year, code, dispenses, {"packages", Type::Float32}},
       "column 4 (packages) is float32, expected float64, int32, int64 or uint32"},
      {"null-type columns",
       {id, year, code, {"dispenses", Type::Null}, {"volume", Type::Null}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aw::Batch batch;
    // Builds a one-row batch by cell kind: text "x", float 7.0, a null, or int 2020 for year and 7
    // for every other int column.
    for (const aw::Field& field : c.schema) {
      const aw::Cells cells = aw::cells_of(field.type);
      if (cells == aw::Cells::Texts) {
        batch.push_back(aw::texts({"x"}));
      } else if (cells == aw::Cells::Floats) {
        batch.push_back(aw::floats({7.0}));
      } else if (cells == aw::Cells::Nulls) {
        batch.push_back(aw::nulls(1));
      } else {
        batch.push_back(aw::ints({field.name == "year" ? 2020 : 7}));
      }
    }
    const auto path = dir_ / "lmdb.arrow";
    write_arrow(path, c.schema, {batch});
    auto records = lmdb_records(path);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(records);
      // Kind refusals name the full path followed by ": ", unlike the missing-columns message at
      // 190.
      EXPECT_EQ(arrow_message(records.error()), path.string() + ": " + c.refusal);
      continue;
    }
    ASSERT_TRUE(records) << render_error(records.error());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().dispenses, c.dispenses);
    EXPECT_EQ(records->front().packages, c.packages);
    EXPECT_EQ(records->front().volume, c.volume);
  }
}

// Each of the four required columns is dropped in turn from kLmdbSchema; packages and volume stay,
// so only the required set matters.
TEST_F(DrugUsageInputs, LmdbMissingRequiredColumnFailsBeforeAnyBatch) {
  const std::vector<std::string> required = {"person_id", "year", "atc_code", "dispenses"};
  for (const std::string& missing : required) {
    SCOPED_TRACE(missing);
    aw::Schema schema;
    aw::Batch batch;
    for (const aw::Field& field : kLmdbSchema) {
      if (field.name == missing) continue;
      schema.push_back(field);
      // Ints get 2020 for every remaining int column; the value is never read, because the load
      // stops at the column check.
      batch.push_back(aw::cells_of(field.type) == aw::Cells::Texts    ? aw::texts({"x"})
                      : aw::cells_of(field.type) == aw::Cells::Floats ? aw::floats({1.0})
                                                                      : aw::ints({2020}));
    }
    const auto path = dir_ / "lmdb.arrow";
    // The damaged batch is never reached: the columns are checked first.
    write_arrow(path, schema, {batch}, 0, aw::Fault::BufferOutOfBounds);
    auto records = lmdb_records(path);
    ASSERT_FALSE(records);
    // The message names the LMDB file by its fixed name, not by the path, and does not say which
    // column is missing.
    EXPECT_EQ(arrow_message(records.error()), "lmdb_atc_level1.arrow missing required columns");
  }
  // A required name in another letter case does not count.
  const auto path = dir_ / "upper.arrow";
  // A schema with no batches: the column check still runs when there are no rows.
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

// Trace: B01 is kept; the row with a null atc_code is dropped; L04 is kept with null dispenses and
// share_of_total read as 0. total_cost given as Int64 reads as a double. The columns are matched
// by name, not position.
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

// A hospital-drug file with rows has its key column, or it was named otherwise and no row
// could be read: refused by name. Without rows (an empty table written without its columns)
// it is simply empty.
TEST_F(DrugUsageInputs, HospitalInputsWithRowsNeedTheirKeyColumn) {
  using Load = std::function<std::optional<std::string>(const std::filesystem::path&)>;
  // A successful load must be empty here, so a success that returns rows also fails the test.
  const auto refusal = [](auto result) -> std::optional<std::string> {
    if (result) {
      EXPECT_TRUE(result->empty());
      return std::nullopt;
    }
    return arrow_message(result.error());
  };
  const Load atc = [&](const auto& p) { return refusal(load_hospital_drug_atc(p)); };
  const Load products = [&](const auto& p) { return refusal(load_hospital_drug_products(p)); };
  // Two-column batches with zero rows and with one row, matching the schema written at 268.
  const aw::Batch none = {aw::texts({}), aw::ints({})};
  const aw::Batch one = {aw::texts({"B01"}), aw::ints({3})};
  struct Case {
    const char* name;
    Load load;
    const char* key;  // the first column's name
    std::vector<aw::Batch> batches;
    std::optional<std::string> refusal;
  };
  // The "product codes in capitals" case puts its only row in the second batch: a row in any batch
  // makes the missing key an error. The two cases without rows succeed empty, whatever the key is
  // named.
  const std::vector<Case> cases = {
      {"ATC codes named atc", atc, "atc", {one}, "hospital_drug_atc.arrow missing atc_code"},
      {"product codes in capitals",
       products,
       "PRODUCT_CODE",
       {none, one},
       "hospital_drug_products.arrow missing product_code"},
      {"no rows", atc, "atc", {none, none}, std::nullopt},
      {"no batches", products, "code", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "hospital.arrow";
    // The file is always hospital.arrow, yet the refusals name hospital_drug_atc.arrow or
    // hospital_drug_products.arrow. The message carries each loader's fixed name, not the path.
    write_arrow(path, {{c.key, Type::Utf8}, {"dispenses", Type::UInt32}}, c.batches);
    EXPECT_EQ(c.load(path), c.refusal);
  }
}

// Trace: P1 is kept with a null name; P2 is kept with name "" and null dispenses read as 0; the
// row with a null product_code is dropped. share_of_total, given as Int32 1, reads as 1.0.
TEST_F(DrugUsageInputs, ProductRowsKeepAbsentTexts) {
  const auto path = dir_ / "hospital_drug_products.arrow";
  write_arrow(path,
              {{"product_code", Type::Utf8},
               {"name", Type::Utf8},
               {"dispenses", Type::UInt32},
               {"total_cost", Type::Float64},
               {"share_of_total", Type::Int32}},
              {{aw::texts({"P1", "P2", std::nullopt}), aw::texts({std::nullopt, "", "x"}),
                aw::ints({9, std::nullopt, 9}), aw::floats({1.5, 2.5, 3.5}), aw::ints({1, 0, 0})}});
  auto rows = load_hospital_drug_products(path);
  ASSERT_TRUE(rows) << render_error(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  const HospitalDrugProductRow& p1 = (*rows)[0];
  EXPECT_EQ(p1.product_code, "P1");
  EXPECT_EQ(p1.atc, std::nullopt);   // no atc column
  EXPECT_EQ(p1.name, std::nullopt);  // null name keeps the row
  EXPECT_EQ(p1.dispenses, 9.0);
  EXPECT_EQ(p1.total_cost, 1.5);
  EXPECT_EQ(p1.share_of_total, 1.0);
  EXPECT_EQ((*rows)[1].name, std::optional<std::string>(""));
  EXPECT_EQ((*rows)[1].dispenses, 0.0);
}

// The hospital inputs need no column, but one they read must be of a kind they read, and the
// kinds are checked before anything else of the file, every column of another kind at once.
TEST_F(DrugUsageInputs, ColumnsOfAnotherKindEndTheLoad) {
  // The file name picks the loader at 339. It is also the name under which check_drug_inputs finds
  // the file in the folder.
  struct Case {
    const char* file;
    aw::Schema schema;
    std::string refusal;
  };
  // When several columns are of the wrong kind, each refusal is joined with "; " in column order,
  // as the second and fourth cases show.
  const std::vector<Case> cases = {
      {"hospital_drug_products.arrow",
       {{"product_code", Type::Utf8}, {"dispenses", Type::Int64}},
       "column 1 (dispenses) is int64, expected uint32"},
      {"hospital_drug_products.arrow",
       {{"atc", Type::Utf8View}, {"product_code", Type::Int32}, {"name", Type::LargeUtf8}},
       "column 0 (atc) is utf8_view, expected utf8; column 1 (product_code) is int32, expected "
       "utf8; column 2 (name) is large_utf8, expected utf8"},
      {"hospital_drug_atc.arrow",
       {{"atc_code", Type::Utf8}, {"total_cost", Type::Float32}},
       "column 1 (total_cost) is float32, expected float64, int32, int64 or uint32"},
      {"lmdb_atc_level1.arrow",
       {{"person_id", Type::Utf8},
        {"year", Type::Int64},
        {"atc_code", Type::Utf8},
        {"dispenses", Type::UInt32},
        {"volume", Type::Float32}},
       "column 1 (year) is int64, expected int32; column 4 (volume) is float32, expected "
       "float64, int32, int64 or uint32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // Recreating the folder leaves only this case's file for check_drug_inputs to find.
    std::filesystem::remove_all(dir_ / "in");
    std::filesystem::create_directory(dir_ / "in");
    const auto path = dir_ / "in" / c.file;
    // A damaged batch would fail the load too: the kinds come first.
    aw::Batch batch;
    for (const aw::Field& field : c.schema) {
      batch.push_back(aw::cells_of(field.type) == aw::Cells::Texts    ? aw::texts({"x"})
                      : aw::cells_of(field.type) == aw::Cells::Floats ? aw::floats({1.0})
                                                                      : aw::ints({1}));
    }
    // Batch 0 is written damaged, yet the expected error is the kind refusal, so kinds are checked
    // before any batch is decoded.
    write_arrow(path, c.schema, {batch}, 0, aw::Fault::BufferOutOfBounds);
    const std::string file = c.file;
    const Status loaded =
        file == "hospital_drug_atc.arrow" ? status_of(load_hospital_drug_atc(path))
        : file == "lmdb_atc_level1.arrow" ? status_of(lmdb_records(path))
                                          : status_of(load_hospital_drug_products(path));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(arrow_message(loaded.error()), path.string() + ": " + c.refusal);
    // The folder-wide early check must give exactly the loader's message for the same file.
    const Status checked = check_drug_inputs(dir_ / "in");
    ASSERT_FALSE(checked);
    EXPECT_EQ(arrow_message(checked.error()), path.string() + ": " + c.refusal);
  }
}

// The drug inputs are read after every analysis: what can be known of them without decoding
// a batch is checked before the first table, as their loaders would find it.
TEST_F(DrugUsageInputs, TheEarlyCheckFindsWhatTheLoaderWouldBeforeAnyBatch) {
  // One row in kLmdbSchema's column order and kinds.
  const aw::Batch lmdb_batch = {aw::texts({"p"}), aw::ints({2020}), aw::texts({"A"}),
                                aw::ints({1}),    aw::ints({2}),    aw::floats({3.0})};
  // Writes the row twice, with the fault only on the second batch, and returns the file's bytes.
  // This lets a case tell apart faults seen in a batch's message from faults seen only when its
  // body is decoded.
  const auto lmdb_file = [&](aw::Fault fault) {
    aw::ArrowFileWriter writer(kLmdbSchema);
    writer.write_batch(lmdb_batch);
    writer.write_batch(lmdb_batch, fault);
    writer.finish();
    return writer.bytes();
  };
  struct Case {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    std::string error;  // after "{path}: " for an Arrow error; empty: passes
    // False for the missing-column refusals, which name the input by its fixed file name rather
    // than by the path.
    bool with_path = true;
  };
  // The "compressed bodies" case fails at record batch 1, so the check reads each batch's message.
  // The "a damaged body" case passes, so buffer contents are left to the loader.
  const std::vector<Case> cases = {
      {"fits", "lmdb_atc_level1.arrow", lmdb_file(aw::Fault::None), ""},
      {"the stream format", "hospital_drug_atc.arrow",
       testing::ipc_stream_of(
           aw::encode_arrow_file({{"atc_code", Type::Utf8}}, {{aw::texts({"A"})}})),
       "an Arrow IPC stream, not an IPC file (missing ARROW1 magic)"},
      {"compressed bodies", "lmdb_atc_level1.arrow", lmdb_file(aw::Fault::CompressedBody),
       "record batch 1: compressed record batch bodies are not supported"},
      {"a block that holds no record batch", "hospital_drug_products.arrow",
       aw::encode_arrow_file({{"product_code", Type::Utf8}}, {{aw::texts({"P"})}},
                             aw::Fault::NotARecordBatch),
       "record batch 0: block does not hold a record batch message"},
      {"a required column missing", "lmdb_atc_level1.arrow",
       aw::encode_arrow_file({{"person_id", Type::Utf8}, {"year", Type::Int32}}, {}),
       "lmdb_atc_level1.arrow missing required columns", false},
      {"rows without their key column", "hospital_drug_atc.arrow",
       aw::encode_arrow_file({{"ATC_CODE", Type::Utf8}}, {{aw::texts({})}, {aw::texts({"A"})}}),
       "hospital_drug_atc.arrow missing atc_code", false},
      {"no rows without their key column", "hospital_drug_products.arrow",
       aw::encode_arrow_file({{"code", Type::Utf8}}, {{aw::texts({})}}), ""},
      {"years written as dates", "lmdb_atc_level1.arrow",
       aw::encode_arrow_file({{"person_id", Type::Utf8},
                              {"year", Type::Date32},
                              {"atc_code", Type::Utf8},
                              {"dispenses", Type::UInt32}},
                             {}),
       "column 1 (year) is date32, expected int32"},
      // Damage that shows only in decoding is left to the loader.
      {"a damaged body", "lmdb_atc_level1.arrow", lmdb_file(aw::Fault::BufferOutOfBounds), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "in");
    std::filesystem::create_directory(dir_ / "in");
    const auto path = dir_ / "in" / c.file;
    // Writes the raw bytes to the same file that path names, under dir_.
    write(std::string("in/") + c.file, std::string(c.bytes.begin(), c.bytes.end()));
    const Status checked = check_drug_inputs(dir_ / "in");
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << render_error(checked.error());
      continue;
    }
    ASSERT_FALSE(checked);
    // The expected text is prefixed with the path and ": " only when with_path is set.
    EXPECT_EQ(arrow_message(checked.error()), (c.with_path ? path.string() + ": " : "") + c.error);
  }
  // Absent inputs pass; one that cannot be opened is the I/O error its loader would give.
  std::filesystem::remove_all(dir_ / "in");
  // An empty folder means no drug input is present, and the check passes.
  std::filesystem::create_directories(dir_ / "in");
  EXPECT_TRUE(check_drug_inputs(dir_ / "in"));
  // A folder under an input's file name cannot be read as a file, so the check reports an IoError
  // rather than an ArrowError.
  std::filesystem::create_directory(dir_ / "in" / "hospital_drug_atc.arrow");
  const Status folder = check_drug_inputs(dir_ / "in");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(std::holds_alternative<brindel::IoError>(folder.error()))
      << render_error(folder.error());
}

// Runs every loader against the same damaged file, a text file and a missing path, and compares
// only the kind of error and the start of its message.
TEST_F(DrugUsageInputs, UnreadableFilesAndBatchesAreArrowErrorsNamingThePath) {
  using Load = std::function<std::optional<PipelineError>(const std::filesystem::path&)>;
  const auto error_of = [](auto result) -> std::optional<PipelineError> {
    if (result) return std::nullopt;
    return std::move(result.error());
  };
  // Each entry wraps its loader so that only the error, if any, is kept; the names label the
  // scoped traces.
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
  // Damages batch 1, the second one, while batch 0 stays good.
  write_arrow(damaged, schema, {good, good}, 1, aw::Fault::BufferOutOfBounds);
  // A CSV line under an .arrow name is not an Arrow file, and every loader must refuse it with an
  // ArrowError that starts with its path.
  const auto text = write("text.arrow", "person_id,year\n");
  for (const auto& [name, load] : loaders) {
    SCOPED_TRACE(name);
    // The good first batch is dropped with the failure of the second.
    auto error = load(damaged);
    ASSERT_TRUE(error);
    EXPECT_TRUE(arrow_message(*error).starts_with(damaged.string() + ": "))
        << arrow_message(*error);
    // The message must carry more than the "path: " prefix, so some reason follows it.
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
