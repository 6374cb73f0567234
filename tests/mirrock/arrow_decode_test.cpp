#include "mirrock/src/arrow_decode.hpp"

#include <gtest/gtest.h>

#include <limits>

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
    const aw::Schema schema{{"person_id", aw::Type::Utf8},      {"Person_ID", aw::Type::Utf8},
                            {"person_id", aw::Type::Int32},     {"large_text", aw::Type::LargeUtf8},
                            {"count", aw::Type::Int32},         {"day", aw::Type::Date32},
                            {"wide", aw::Type::Int64},          {"flag", aw::Type::Bool},
                            {"cost32", aw::Type::Float32},      {"cost_u64", aw::Type::UInt64},
                            {"label", aw::Type::DictionaryUtf8}};
    const int32_t lowest = std::numeric_limits<int32_t>::min();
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
    reader_.emplace(std::move(*reader));
    auto decoded = reader_->read_batch(0);
    ASSERT_TRUE(decoded) << decoded.error().message;
    batch_ = *decoded;
  }

  std::optional<size_t> col(std::string_view name) const { return find_column(*reader_, name); }

  ScratchDir dir_;
  std::optional<ArrowFileReader> reader_;
  RecordBatch batch_;
};

TEST_F(ArrowDecode, LookupTakesTheFirstFieldWithExactlyThatName) {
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
  EXPECT_FALSE(bool_cell(batch_, col("flag"), 2));
  EXPECT_FALSE(bool_cell(batch_, col("count"), 0));
  EXPECT_FALSE(bool_cell(batch_, std::nullopt, 0));
}

TEST(ArrowDecodeOpen, FailuresGiveNoReader) {
  ScratchDir dir;
  EXPECT_FALSE(open_arrow_file(dir.path()));
  EXPECT_FALSE(open_arrow_file(dir.path() / "missing.arrow"));
  EXPECT_FALSE(open_arrow_file(dir.write("bad.arrow", {'A', 'R', 'R', 'O', 'W', '1'})));
}

}  // namespace
}  // namespace mirrock
