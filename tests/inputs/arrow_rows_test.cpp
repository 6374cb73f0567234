/*
 * These tests check ArrowRows. It opens an Arrow file with a list of wanted column names and hands
 * each row to for_each. Its typed accessors take an index into that list and give nothing for a
 * missing column, a null cell or a kind they do not accept. has_columns(n) tells whether the first
 * n wanted names were found. Fixtures are written with write_arrow into the TempDirTest folder.
 */
#include "tolvane/src/inputs/arrow_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/inputs/arrow_files.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace tolvane {
namespace {

using aw::Type;
using ArrowRowsTest = testing::TempDirTest;
using testing::write_arrow;

// What each accessor gives for the first cell of a column of each kind (7 everywhere).
TEST_F(ArrowRowsTest, EachAccessorTakesOnlyItsKinds) {
  // Each flag says whether that accessor gives a value for a column of this type.
  struct Case {
    Type type;
    bool text, int32, uint32, int64, number;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {Type::Utf8,    true,  false, false, false, false},
      {Type::Int32,   false, true,  false, false, true},
      {Type::Date32,  false, true,  false, false, true},
      {Type::UInt32,  false, false, true,  false, true},
      {Type::Int64,   false, false, false, true,  true},
      {Type::Float64, false, false, false, false, true},
      {Type::UInt64,  false, false, false, false, false},
      {Type::Float32, false, false, false, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const auto path = dir_ / "kinds.arrow";
    // The writer's cell kind picks the builder: text, float or integer. Each column holds 7
    // followed by a null.
    const aw::Column cells = aw::cells_of(c.type) == aw::Cells::Texts    ? aw::texts({"7", {}})
                             : aw::cells_of(c.type) == aw::Cells::Floats ? aw::floats({7.0, {}})
                                                                         : aw::ints({7, {}});
    write_arrow(path, {{"x", c.type}}, {{cells}});
    // "absent" is not in the file, so index 1 has no column behind it.
    auto rows = ArrowRows::open(path, {"x", "absent"});
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->has_columns(1));
    EXPECT_FALSE(rows->has_columns(2));
    std::vector<std::string> seen;
    ASSERT_TRUE(rows->for_each([&](const ArrowRow& row) {
      std::string got;
      if (row.text(0)) got += "text " + std::string(*row.text(0)) + ";";
      if (row.int32(0)) got += "int32 " + std::to_string(*row.int32(0)) + ";";
      if (row.uint32(0)) got += "uint32 " + std::to_string(*row.uint32(0)) + ";";
      if (row.int64(0)) got += "int64 " + std::to_string(*row.int64(0)) + ";";
      if (row.number(0)) got += "number " + std::to_string(*row.number(0)) + ";";
      EXPECT_FALSE(row.text(1) || row.int32(1) || row.number(1) || row.date(1));
      seen.push_back(got);
    }));
    std::string expected;
    if (c.text) expected += "text 7;";
    if (c.int32) expected += "int32 7;";
    // to_string prints six decimals here, so uint32 and int64 give a floating value rather than an
    // integer.
    if (c.uint32) expected += "uint32 7.000000;";
    if (c.int64) expected += "int64 7.000000;";
    if (c.number) expected += "number 7.000000;";
    // The second row is the null cell, so no accessor gives a value and the row's text is empty.
    EXPECT_EQ(seen, (std::vector<std::string>{expected, ""}));  // the null cell gives nothing
  }
}

TEST_F(ArrowRowsTest, FirstFieldOfANameRowsInFileOrderAndBatchErrorsWithThePath) {
  const auto path = dir_ / "rows.arrow";
  const aw::Batch batch = {aw::texts({"a", "b"}), aw::ints({1, 2}), aw::ints({3, 4})};
  // Two columns share the name n. Batch index 2, the third batch, is damaged with the default
  // column-length fault.
  write_arrow(path, {{"id", Type::Utf8}, {"n", Type::Int32}, {"n", Type::Int32}},
              {batch, batch, batch}, 2);
  auto rows = ArrowRows::open(path, {"id", "n", "Id"});
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->has_columns(2));
  EXPECT_FALSE(rows->has_columns(3));  // names compare case-sensitively
  std::string seen;
  const Status status = rows->for_each([&](const ArrowRow& row) {
    // int32(1) reads 1 and 2, not 3 and 4, so the first field named n is the one used.
    seen += std::string(*row.text(0)) + std::to_string(*row.int32(1));
  });
  // The two good batches are delivered in order before the damaged third batch stops the
  // iteration.
  EXPECT_EQ(seen, "a1b2a1b2");
  ASSERT_FALSE(status);
  const auto* error = std::get_if<ArrowError>(&status.error());
  ASSERT_NE(error, nullptr);
  // The error names the path and the zero-based batch index.
  EXPECT_TRUE(error->message.starts_with(path.string() + ": record batch 2: ")) << error->message;

  // A file with no columns and no batches still opens. has_columns(0) holds, while any wanted name
  // is missing.
  write_arrow(path, {}, {});
  rows = ArrowRows::open(path, {"id"});
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->has_columns(0));
  EXPECT_FALSE(rows->has_columns(1));
}

}  // namespace
}  // namespace tolvane
