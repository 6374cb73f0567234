#include "tolvane/src/inputs/arrow_input.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/mirrock/arrow_test_files.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace tolvane {
namespace {

namespace aw = arrow_writer;
using mirrock::testing::ScratchDir;

TEST(OpenArrowInput, FolderAndMissingFileAreIoErrors) {
  ScratchDir dir;
  for (const auto& path : {dir.path(), dir.path() / "absent.arrow"}) {
    auto reader = open_arrow_input(path);
    ASSERT_FALSE(reader);
    EXPECT_TRUE(std::holds_alternative<brindel::IoError>(reader.error())) << path;
  }
  auto folder = open_arrow_input(dir.path());
  EXPECT_EQ(std::get<brindel::IoError>(folder.error()).os_code, EISDIR);
}

TEST(OpenArrowInput, TextFileNamedArrowIsAnArrowErrorNamingThePath) {
  ScratchDir dir;
  const std::string text = "person_id,year\nA,2020\n";
  const auto path = dir.write("lmdb_usage.arrow", {text.begin(), text.end()});
  auto reader = open_arrow_input(path);
  ASSERT_FALSE(reader);
  const auto* error = std::get_if<ArrowError>(&reader.error());
  ASSERT_NE(error, nullptr);
  const std::string prefix = path.string() + ": ";
  EXPECT_EQ(error->message.substr(0, prefix.size()), prefix);
  EXPECT_GT(error->message.size(), prefix.size());
}

TEST(OpenArrowInput, ReadErrorsCarryThePath) {
  const auto error =
      arrow_read_error("in/x.arrow", mirrock::ArrowReadError::invalid("record batch 2: broken"));
  EXPECT_EQ(std::get<ArrowError>(error).message, "in/x.arrow: record batch 2: broken");
}

TEST(NumericCell, AcceptsFourKindsAndNothingElse) {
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
  auto reader = open_arrow_input(dir.write("n.arrow", aw::encode_arrow_file(schema, {batch})));
  ASSERT_TRUE(reader);
  auto decoded = reader->read_batch(0);
  ASSERT_TRUE(decoded) << decoded.error().message;
  struct Case {
    const char* column;
    std::optional<double> first;
  };
  for (const Case& c :
       {Case{"f64", -2.5}, Case{"i32", -7.0}, Case{"date", 18262.0}, Case{"i64", two53},
        Case{"u32", 4294967295.0}, Case{"f32", std::nullopt}, Case{"u64", std::nullopt},
        Case{"i16", std::nullopt}, Case{"text", std::nullopt}, Case{"flag", std::nullopt},
        Case{"absent", std::nullopt}}) {
    const auto column = reader->schema().find(c.column);
    EXPECT_EQ(numeric_cell(*decoded, column, 0), c.first) << c.column;
    EXPECT_FALSE(numeric_cell(*decoded, column, 1)) << c.column;
  }
}

TEST(NumericCell, KeepsNonFiniteFloats) {
  const aw::Schema schema{{"cost", aw::Type::Float64}};
  const aw::Batch batch{aw::floats({INFINITY, NAN})};
  ScratchDir dir;
  auto reader = open_arrow_input(dir.write("nf.arrow", aw::encode_arrow_file(schema, {batch})));
  ASSERT_TRUE(reader);
  auto decoded = reader->read_batch(0);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(numeric_cell(*decoded, 0, 0), INFINITY);
  EXPECT_TRUE(std::isnan(*numeric_cell(*decoded, 0, 1)));
}

// The numeric columns of the interoperability fixtures, as the independent decoder read them.
TEST(NumericCell, MatchesTheFixturesForEveryKind) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(TOLVANE_TEST_DATA) / "arrow";
  size_t checked = 0;
  for (const char* folder : {"default", "types", "edge"}) {
    for (const char* name : {"lpr_cost_placeholder", "lmdb_usage", "lmdb_cost_placeholder",
                             "hospital_drugs_usage", "hospital_drug_atc", "cohort_base"}) {
      SCOPED_TRACE(std::string(folder) + "/" + name);
      std::ifstream in(root / folder / "expected" / (std::string(name) + ".values.json"));
      const auto expected = nlohmann::json::parse(in);
      auto reader = open_arrow_input(root / folder / (std::string(name) + ".arrow"));
      ASSERT_TRUE(reader);
      for (size_t b = 0; b < reader->batch_count(); ++b) {
        auto batch = reader->read_batch(b);
        ASSERT_TRUE(batch);
        for (size_t c = 0; c < batch->num_columns(); ++c) {
          const std::string kind = expected["fields"][c]["kind"];
          const auto& cells = expected["batches"][b]["columns"][c];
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
  EXPECT_GT(checked, 10000u);
}

}  // namespace
}  // namespace tolvane
