/*
 * Checks how a decoded Arrow batch is read: field lookup by exact name, and accessors for text,
 * int32, date, bool and numeric cells. Each accessor gives an empty optional for a null cell, an
 * absent column or a column of a type it does not read. The ArrowDecode fixture writes one
 * three-row batch with the arrow_writer tool, opens it and keeps both the reader and the decoded
 * batch for each test. The NumericCell tests build their own files, and one compares against JSON
 * dumps of shared fixtures. A directory, a missing path and a bare magic all fail to open.
 */
#include "mirrock/src/arrow_decode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/mirrock/arrow_test_files.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace mirrock {
namespace {

namespace aw = arrow_writer;
using testing::ScratchDir;

// One batch holding every column the accessor cases read.
class ArrowDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    // person_id appears twice (utf8 first, then int32) and Person_ID once, to test lookup. The
    // large_utf8, dictionary, int64, uint64 and float32 columns are there to be refused by
    // accessors that do not read them.
    const aw::Schema schema{{"person_id", aw::Type::Utf8},      {"Person_ID", aw::Type::Utf8},
                            {"person_id", aw::Type::Int32},     {"large_text", aw::Type::LargeUtf8},
                            {"count", aw::Type::Int32},         {"day", aw::Type::Date32},
                            {"wide", aw::Type::Int64},          {"flag", aw::Type::Bool},
                            {"cost32", aw::Type::Float32},      {"cost_u64", aw::Type::UInt64},
                            {"label", aw::Type::DictionaryUtf8}};
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    // Day 18262 after the epoch is 2020-01-01, the date the day case expects; row 2 of count holds
    // the lowest int32.
    const aw::Batch batch{aw::texts({"A", "", std::nullopt}),
                          aw::texts({"a", "b", "c"}),
                          aw::ints({7, 8, 9}),
                          aw::texts({"x", "y", "z"}),
                          aw::ints({0, -1, lowest}),
                          aw::ints({18262, std::nullopt, 0}),
                          aw::ints({1, 2, 3}),
                          aw::bools({true, false, std::nullopt}),
                          aw::floats({1.5, 2.5, 3.5}),
                          aw::ints({1, 2, 3}),
                          aw::texts({"p", "q", "p"})};
    const auto path = dir_.write("cells.arrow", aw::encode_arrow_file(schema, {batch}));
    auto reader = open_arrow_file(path);
    ASSERT_TRUE(reader);
    // The reader moves into the fixture so it stays alive for the whole test, alongside the batch
    // copied from it.
    reader_.emplace(std::move(*reader));
    auto decoded = reader_->read_batch(0);
    ASSERT_TRUE(decoded) << decoded.error().message;
    batch_ = *decoded;
  }

  // A name that is not present gives nullopt, and every accessor takes that as a missing column.
  std::optional<size_t> col(std::string_view name) const { return find_column(*reader_, name); }

  ScratchDir dir_;
  std::optional<ArrowFileReader> reader_;
  RecordBatch batch_;
};

TEST_F(ArrowDecode, LookupTakesTheFirstFieldWithExactlyThatName) {
  // Lookup is exact and case-sensitive. The int32 person_id at index 2 is never returned, and
  // neither a trailing space nor the empty name matches.
  EXPECT_EQ(col("person_id"), 0u);
  EXPECT_EQ(col("Person_ID"), 1u);
  EXPECT_FALSE(col("PERSON_ID"));
  EXPECT_FALSE(col("person_id "));
  EXPECT_FALSE(col(""));
}

TEST_F(ArrowDecode, TextCells) {
  struct Case {
    const char* column;
    size_t row;
    std::optional<std::string> want;
  };
  // Only plain utf8 reads as text. The empty string is a value distinct from null, while
  // large_utf8, dictionary-encoded, int32 and absent columns all give nullopt.
  for (const Case& c :
       {Case{"person_id", 0, "A"}, Case{"person_id", 1, ""}, Case{"person_id", 2, std::nullopt},
        Case{"large_text", 0, std::nullopt}, Case{"label", 0, std::nullopt},
        Case{"count", 0, std::nullopt}, Case{"missing", 0, std::nullopt}}) {
    EXPECT_EQ(text_cell(batch_, col(c.column), c.row), c.want) << c.column << " " << c.row;
  }
}

TEST_F(ArrowDecode, IntAndDateCells) {
  struct Case {
    const char* column;
    size_t row;
    std::optional<int32_t> int_value;
    std::optional<std::string> date;
  };
  // int_cell reads int32 and date32 columns alike, and date_cell turns either into days since
  // 1970-01-01: 0 is 1970-01-01 and -1 the day before. int64, uint64 and text columns give
  // neither.
  for (const Case& c : {
           Case{"count", 0, 0, "1970-01-01"},
           Case{"count", 1, -1, "1969-12-31"},
           // Beyond the calendar's range: an integer, but no date.
           Case{"count", 2, std::numeric_limits<int32_t>::min(), std::nullopt},
           Case{"day", 0, 18262, "2020-01-01"},
           Case{"day", 1, std::nullopt, std::nullopt},
           Case{"wide", 0, std::nullopt, std::nullopt},
           Case{"cost_u64", 0, std::nullopt, std::nullopt},
           Case{"person_id", 0, std::nullopt, std::nullopt},
           Case{"missing", 0, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(int_cell(batch_, col(c.column), c.row), c.int_value) << c.column << " " << c.row;
    const auto date = date_cell(batch_, col(c.column), c.row);
    EXPECT_EQ(date ? std::optional(date->to_string()) : std::nullopt, c.date) << c.column;
  }
}

TEST_F(ArrowDecode, BoolCells) {
  EXPECT_EQ(bool_cell(batch_, col("flag"), 0), true);
  EXPECT_EQ(bool_cell(batch_, col("flag"), 1), false);
  // A null bool is nullopt, not false; an int32 column and an absent column also give nullopt.
  EXPECT_FALSE(bool_cell(batch_, col("flag"), 2));
  EXPECT_FALSE(bool_cell(batch_, col("count"), 0));
  EXPECT_FALSE(bool_cell(batch_, std::nullopt, 0));
}

TEST(NumericCell, AcceptsFourKindsAndNothingElse) {
  // 2^53 is the point beyond which doubles can no longer hold every integer. The int64 cell 2^53+1
  // rounds to it, so numeric_cell converts int64 with rounding rather than refusing it.
  const double two53 = 9007199254740992.0;
  const aw::Schema schema{{"f64", aw::Type::Float64}, {"i32", aw::Type::Int32},
                          {"date", aw::Type::Date32}, {"i64", aw::Type::Int64},
                          {"u32", aw::Type::UInt32},  {"f32", aw::Type::Float32},
                          {"u64", aw::Type::UInt64},  {"i16", aw::Type::Int16},
                          {"text", aw::Type::Utf8},   {"flag", aw::Type::Bool}};
  const aw::Batch batch{aw::floats({-2.5, std::nullopt}),
                        aw::ints({-7, std::nullopt}),
                        aw::ints({18262, std::nullopt}),
                        aw::ints({(int64_t{1} << 53) + 1, std::nullopt}),
                        aw::ints({4294967295, std::nullopt}),
                        aw::floats({1.5, 2.5}),
                        aw::ints({5, 6}),
                        aw::ints({5, 6}),
                        aw::texts({"5", "6"}),
                        aw::bools({true, false})};
  ScratchDir dir;
  auto reader = open_arrow_file(dir.write("n.arrow", aw::encode_arrow_file(schema, {batch})));
  ASSERT_TRUE(reader);
  auto decoded = reader->read_batch(0);
  ASSERT_TRUE(decoded) << decoded.error().message;
  struct Case {
    const char* column;
    std::optional<double> first;
  };
  // Float64, int32, date32, int64 and uint32 convert to double, and 4294967295 stays exact.
  // Float32, uint64, int16, text and bool give nothing even where their first cell is set.
  for (const Case& c :
       {Case{"f64", -2.5}, Case{"i32", -7.0}, Case{"date", 18262.0}, Case{"i64", two53},
        Case{"u32", 4294967295.0}, Case{"f32", std::nullopt}, Case{"u64", std::nullopt},
        Case{"i16", std::nullopt}, Case{"text", std::nullopt}, Case{"flag", std::nullopt},
        Case{"absent", std::nullopt}}) {
    const auto column = reader->schema().find(c.column);
    EXPECT_EQ(numeric_cell(*decoded, column, 0), c.first) << c.column;
    // Row 1 is null in every accepted column and refused in the rest, so it never reads.
    EXPECT_FALSE(numeric_cell(*decoded, column, 1)) << c.column;
  }
}

TEST(NumericCell, KeepsNonFiniteFloats) {
  const aw::Schema schema{{"cost", aw::Type::Float64}};
  const aw::Batch batch{aw::floats({INFINITY, NAN})};
  ScratchDir dir;
  auto reader = open_arrow_file(dir.write("nf.arrow", aw::encode_arrow_file(schema, {batch})));
  ASSERT_TRUE(reader);
  auto decoded = reader->read_batch(0);
  ASSERT_TRUE(decoded);
  // Infinity and NaN pass through unchanged rather than reading as missing.
  EXPECT_EQ(numeric_cell(*decoded, 0, 0), INFINITY);
  EXPECT_TRUE(std::isnan(*numeric_cell(*decoded, 0, 1)));
}

// The numeric columns of the interoperability fixtures, as the independent decoder read them.
TEST(NumericCell, MatchesTheFixturesForEveryKind) {
  namespace fs = std::filesystem;
  // Each folder holds .arrow fixtures and, under expected, a JSON dump of the same values, with a
  // kind for each field and cells for each batch column.
  const fs::path root = fs::path(TOLVANE_TEST_DATA) / "arrow";
  size_t checked = 0;
  for (const char* folder : {"default", "types", "edge"}) {
    for (const char* name : {"lpr_cost_placeholder", "lmdb_usage", "lmdb_cost_placeholder",
                             "hospital_drugs_usage", "hospital_drug_atc", "cohort_base"}) {
      SCOPED_TRACE(std::string(folder) + "/" + name);
      std::ifstream in(root / folder / "expected" / (std::string(name) + ".values.json"));
      const auto expected = nlohmann::json::parse(in);
      auto reader = open_arrow_file(root / folder / (std::string(name) + ".arrow"));
      ASSERT_TRUE(reader);
      for (size_t b = 0; b < reader->batch_count(); ++b) {
        auto batch = reader->read_batch(b);
        ASSERT_TRUE(batch);
        for (size_t c = 0; c < batch->num_columns(); ++c) {
          const std::string kind = expected["fields"][c]["kind"];
          const auto& cells = expected["batches"][b]["columns"][c];
          // Only these five kinds are numeric; for any other kind, and for null cells,
          // numeric_cell must give nothing.
          const bool numeric = kind == "float64" || kind == "int32" || kind == "date32" ||
                               kind == "int64" || kind == "uint32";
          for (size_t row = 0; row < batch->num_rows(); ++row) {
            const auto got = numeric_cell(*batch, c, row);
            if (!numeric || cells[row].is_null()) {
              EXPECT_FALSE(got) << kind;
              continue;
            }
            ASSERT_TRUE(got) << kind;
            const auto& cell = cells[row];
            // An int64 cell comes as a decimal string in the JSON; it is parsed and compared after
            // conversion to double.
            if (cell.is_string() && kind == "int64") {
              EXPECT_EQ(*got, static_cast<double>(std::stoll(cell.get<std::string>())));
            } else if (cell.is_number()) {
              EXPECT_EQ(*got, cell.get<double>());
            } else {
              EXPECT_FALSE(std::isfinite(*got));
            }
            ++checked;
          }
        }
      }
    }
  }
  // Guards against the loops passing without checking anything, as they would if no numeric cells
  // were found.
  EXPECT_GT(checked, 10000u);
}

TEST(ArrowDecodeOpen, FailuresGiveNoReader) {
  ScratchDir dir;
  // A directory, a missing file and a file holding only the six magic bytes each fail to open.
  EXPECT_FALSE(open_arrow_file(dir.path()));
  EXPECT_FALSE(open_arrow_file(dir.path() / "missing.arrow"));
  EXPECT_FALSE(open_arrow_file(dir.write("bad.arrow", {'A', 'R', 'R', 'O', 'W', '1'})));
}

}  // namespace
}  // namespace mirrock
