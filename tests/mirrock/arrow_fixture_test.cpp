// Every column of every interoperability fixture decodes to the values that an independent
// Arrow implementation read from the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "mirrock/src/arrow_decode.hpp"

namespace mirrock {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Root taken from the TOLVANE_TEST_DATA macro; each folder under it holds .arrow files and an
// expected/ subfolder of matching .values.json files.
const fs::path kFixtures = fs::path(TOLVANE_TEST_DATA) / "arrow";

// Maps a fixture's kind string to the ArrayKind the reader should report; date32 shares Int32
// because its cells are read through int32_at, and nullopt marks a kind left undecoded.
std::optional<ArrayKind> decoded_kind(const std::string& kind) {
  if (kind == "utf8") return ArrayKind::Utf8;
  if (kind == "int32" || kind == "date32") return ArrayKind::Int32;
  if (kind == "int64") return ArrayKind::Int64;
  if (kind == "uint32") return ArrayKind::UInt32;
  if (kind == "float64") return ArrayKind::Float64;
  if (kind == "bool") return ArrayKind::Bool;
  return std::nullopt;
}

// JSON numbers cannot hold non-finite values, so they come as strings; "NaN" and "inf" map
// directly, and any other string gives negative infinity.
double expected_float(const json& cell) {
  if (cell.is_number()) return cell.get<double>();
  const std::string text = cell.get<std::string>();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  return text == "inf" ? INFINITY : -INFINITY;
}

// Compares one cell; the message names it on failure.
void expect_cell(const ColumnView& column, size_t row, const json& cell) {
  // An ASSERT here only returns from this helper, so a validity mismatch skips this cell's value
  // while later cells are still compared.
  ASSERT_EQ(column.is_valid(row), !cell.is_null());
  if (cell.is_null()) return;
  switch (column.kind) {
    case ArrayKind::Utf8:
      EXPECT_EQ(column.text_at(row), cell.get<std::string>());
      break;
    case ArrayKind::Int32:
      EXPECT_EQ(column.int32_at(row), cell.get<int32_t>());
      break;
    case ArrayKind::Int64:
      // Expected int64 cells are decimal strings, so the decoded value is printed and compared as
      // text, keeping a value such as 9007199254740993 exact.
      EXPECT_EQ(std::to_string(column.int64_at(row)), cell.get<std::string>());
      break;
    case ArrayKind::UInt32:
      EXPECT_EQ(column.uint32_at(row), cell.get<uint32_t>());
      break;
    case ArrayKind::Float64: {
      const double want = expected_float(cell);
      const double got = column.float64_at(row);
      // NaN never equals itself, so two NaNs count as a match.
      EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << got << " vs " << want;
      break;
    }
    case ArrayKind::Bool:
      EXPECT_EQ(column.bool_at(row), cell.get<bool>());
      break;
    case ArrayKind::Null:
    case ArrayKind::Other:
      FAIL() << "undecoded column has cells";
  }
}

// An undecoded kind gives no value through any accessor.
void expect_no_values(const RecordBatch& batch, size_t column) {
  for (size_t row = 0; row < batch.num_rows(); ++row) {
    EXPECT_FALSE(int_cell(batch, column, row));
    EXPECT_FALSE(text_cell(batch, column, row));
    EXPECT_FALSE(bool_cell(batch, column, row));
    EXPECT_FALSE(date_cell(batch, column, row));
  }
}

void check_file(const fs::path& arrow_path, const json& expected) {
  auto reader = ArrowFileReader::open(arrow_path);
  ASSERT_TRUE(reader) << reader.error().message;
  const json& fields = expected["fields"];
  ASSERT_EQ(reader->schema().fields.size(), fields.size());
  std::vector<std::optional<ArrayKind>> kinds;
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(reader->schema().fields[i].name, fields[i]["name"].get<std::string>());
    kinds.push_back(decoded_kind(fields[i]["kind"].get<std::string>()));
    // Fixture kinds outside decoded_kind must come back as Other.
    EXPECT_EQ(reader->schema().fields[i].kind(), kinds.back().value_or(ArrayKind::Other))
        << fields[i]["name"];
    // Refusals name the type as that implementation does, with its unit or value type.
    const std::string type_name = reader->schema().fields[i].type_name();
    // A field reported as "timestamp[us, tz=UTC]" passes for the fixture kind "timestamp".
    EXPECT_TRUE(type_name.starts_with(fields[i]["kind"].get<std::string>())) << type_name;
  }
  const json& batches = expected["batches"];
  if (reader->batch_count() == 0) {
    // That decoder reports a file without batches as one empty batch.
    for (const json& batch : batches) EXPECT_EQ(batch["rows"].get<size_t>(), 0u);
    return;
  }
  ASSERT_EQ(reader->batch_count(), batches.size());
  for (size_t b = 0; b < batches.size(); ++b) {
    auto batch = reader->read_batch(b);
    ASSERT_TRUE(batch) << batch.error().message;
    ASSERT_EQ(batch->num_rows(), batches[b]["rows"].get<size_t>());
    ASSERT_EQ(batch->num_columns(), fields.size());
    for (size_t c = 0; c < fields.size(); ++c) {
      SCOPED_TRACE("batch " + std::to_string(b) + " column " +
                   fields[c]["name"].get<std::string>());
      const json& cells = batches[b]["columns"][c];
      // Cells of undecoded columns are not compared; the batch must report them as Other and yield
      // nothing through any accessor.
      if (!kinds[c]) {
        EXPECT_EQ(batch->column(c).kind, ArrayKind::Other);
        expect_no_values(*batch, c);
        continue;
      }
      // Checks the fixture itself: a column listing fewer cells than its batch's rows would leave
      // rows unchecked.
      ASSERT_EQ(cells.size(), batch->num_rows());
      for (size_t row = 0; row < cells.size(); ++row) {
        expect_cell(batch->column(c), row, cells[row]);
      }
    }
  }
}

TEST(ArrowFixtures, EveryColumnMatchesTheIndependentDecoding) {
  size_t files = 0;
  for (const char* folder : {"default", "types", "edge"}) {
    for (const auto& entry : fs::directory_iterator(kFixtures / folder / "expected")) {
      const std::string stem = entry.path().filename().string();
      // Removing ".values.json" gives the .arrow name in the folder above expected/, so
      // nulls.values.json pairs with nulls.arrow; a name without that suffix is kept whole.
      const std::string name = stem.substr(0, stem.find(".values.json"));
      SCOPED_TRACE(std::string(folder) + "/" + name);
      std::ifstream in(entry.path());
      check_file(kFixtures / folder / (name + ".arrow"), json::parse(in));
      ++files;
    }
  }
  // Pins the set at 30 files over the three folders, so an emptied folder fails here instead of
  // passing vacuously.
  EXPECT_EQ(files, 30u);
}

}  // namespace
}  // namespace mirrock
