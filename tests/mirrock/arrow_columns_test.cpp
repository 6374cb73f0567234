#include "mirrock/src/arrow_columns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/inputs/arrow_files.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace mirrock {
namespace {

using aw::Type;
using ArrowColumns = tolvane::testing::TempDirTest;
using tolvane::testing::write_arrow;
using Kind = ColumnReadFailure::Kind;

// Reads `path` through `table`, rendering each visited row with `show`.
template <class Row, class Table, class Show>
brindel::expected<std::vector<std::string>, ColumnReadFailure> read(
    const std::filesystem::path& path, const Table& table, Show show) {
  auto reader = ArrowFileReader::open(path);
  EXPECT_TRUE(reader) << path;
  std::vector<std::string> rows;
  auto read = read_columns<Row>(*reader, table, [&](const Row& row) { rows.push_back(show(row)); });
  if (!read) return brindel::fail(read.error());
  return rows;
}

// One field per accepted kind, every one filled from the same column.
struct AnyRow {
  std::optional<std::string> text;
  std::optional<int32_t> int32;
  std::optional<brindel::Date> date;
  std::optional<bool> flag;
  std::optional<double> number, uint32, int64, absent;
};
constexpr std::tuple kAnyColumns{
    ArrowColumn{"x", Accepts::Text, &AnyRow::text, Need::Optional},
    ArrowColumn{"x", Accepts::Int32, &AnyRow::int32, Need::Optional},
    ArrowColumn{"x", Accepts::Date, &AnyRow::date, Need::Optional},
    ArrowColumn{"x", Accepts::Bool, &AnyRow::flag, Need::Optional},
    ArrowColumn{"x", Accepts::Number, &AnyRow::number, Need::Optional},
    ArrowColumn{"x", Accepts::UInt32, &AnyRow::uint32, Need::Optional},
    ArrowColumn{"x", Accepts::Int64, &AnyRow::int64, Need::Optional},
    ArrowColumn{"absent", Accepts::Number, &AnyRow::absent, Need::Optional},
};

std::string show_any(const AnyRow& r) {
  std::string out;
  if (r.text) out += "text " + *r.text + ";";
  if (r.int32) out += "int32 " + std::to_string(*r.int32) + ";";
  if (r.date) out += "date " + r.date->to_string() + ";";
  if (r.flag) out += std::string("bool ") + (*r.flag ? "true" : "false") + ";";
  if (r.number) out += "number " + std::to_string(*r.number) + ";";
  if (r.uint32) out += "uint32 " + std::to_string(*r.uint32) + ";";
  if (r.int64) out += "int64 " + std::to_string(*r.int64) + ";";
  if (r.absent) out += "absent;";
  return out;
}

// What each accepted kind gives for a first cell of 7 (true for booleans) in a column of each
// array kind; the null second cell gives nothing anywhere.
TEST_F(ArrowColumns, EachAcceptedKindReadsOnlyItsArrays) {
  struct Case {
    Type type;
    std::string first;
  };
  const std::vector<Case> cases = {
      {Type::Utf8, "text 7;"},
      {Type::Int32, "int32 7;date 1970-01-08;number 7.000000;"},
      {Type::Date32, "int32 7;date 1970-01-08;number 7.000000;"},
      {Type::UInt32, "number 7.000000;uint32 7.000000;"},
      {Type::Int64, "number 7.000000;int64 7.000000;"},
      {Type::Float64, "number 7.000000;"},
      {Type::Bool, "bool true;"},
      {Type::UInt64, ""},
      {Type::Float32, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const auto path = dir_ / "kinds.arrow";
    const aw::Cells cells = aw::cells_of(c.type);
    const aw::Column column = cells == aw::Cells::Texts    ? aw::texts({"7", {}})
                              : cells == aw::Cells::Floats ? aw::floats({7.0, {}})
                              : cells == aw::Cells::Bools  ? aw::bools({true, {}})
                                                           : aw::ints({7, {}});
    write_arrow(path, {{"x", c.type}}, {{column}});
    const auto rows = read<AnyRow>(path, kAnyColumns, show_any);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::string>{c.first, ""}));
  }
}

struct NeedRow {
  std::string_view key;
  double value = 0.0;
};
std::string show_need(const NeedRow& r) {
  return std::string(r.key) + "=" + std::to_string(static_cast<int>(r.value));
}

using NeedRead = brindel::expected<std::vector<std::string>, ColumnReadFailure> (*)(
    const std::filesystem::path&);

// Reads columns "k" (text) and "v" (number) with the given needs.
template <Need KeyNeed, Need ValueNeed>
brindel::expected<std::vector<std::string>, ColumnReadFailure> read_needs(
    const std::filesystem::path& path) {
  static constexpr std::tuple kTable{ArrowColumn{"k", Accepts::Text, &NeedRow::key, KeyNeed},
                                     ArrowColumn{"v", Accepts::Number, &NeedRow::value, ValueNeed}};
  return read<NeedRow>(path, kTable, show_need);
}

// What each need makes of a missing column and of a null cell: the file's text column holds
// a, null, c and its number column 1, 2, null; a column named otherwise counts as missing.
TEST_F(ArrowColumns, NeedsDecideMissingColumnsAndUnusableCells) {
  struct Case {
    const char* name;
    NeedRead read;
    const char *key_column, *value_column;
    std::optional<std::vector<std::string>> rows;  // none: MissingColumn
  };
  const std::vector<Case> cases = {
      {"key and value", read_needs<Need::Key, Need::Value>, "k", "v", {{"a=1", "c=0"}}},
      {"key of kind", read_needs<Need::KeyOfKind, Need::Optional>, "k", "v", {{"a=1", "c=0"}}},
      {"value as key", read_needs<Need::Optional, Need::Key>, "k", "v", {{"a=1", "=2"}}},
      {"missing key", read_needs<Need::Key, Need::Value>, "K", "v", std::nullopt},
      {"missing value", read_needs<Need::Key, Need::Value>, "k", "w", std::nullopt},
      {"missing optional key", read_needs<Need::OptionalKey, Need::Value>, "K", "v",
       std::vector<std::string>{}},
      {"missing optional",
       read_needs<Need::OptionalKey, Need::Optional>,
       "k",
       "w",
       {{"a=0", "c=0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "needs.arrow";
    write_arrow(path, {{c.key_column, Type::Utf8}, {c.value_column, Type::Float64}},
                {{aw::texts({"a", {}, "c"}), aw::floats({1.0, 2.0, {}})}});
    const auto rows = c.read(path);
    if (!c.rows) {
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error().kind, Kind::MissingColumn);
    } else {
      ASSERT_TRUE(rows);
      EXPECT_EQ(*rows, *c.rows);
    }
  }
}

struct FlagRow {
  std::string_view id;
  bool flag = true;
};
constexpr std::tuple kFlagColumns{
    ArrowColumn{"id", Accepts::Text, &FlagRow::id, Need::KeyOfKind},
    ArrowColumn{"flag", Accepts::Bool, &FlagRow::flag, Need::ValueOfKind},
};
std::string show_flag(const FlagRow& r) {
  return std::string(r.id) + (r.flag ? "+" : "-");
}

// A column of a ...OfKind need stored in another kind in any batch makes the input unusable;
// in its own kind a null key skips the row and a null flag is false.
TEST_F(ArrowColumns, ColumnsOfKindAreCheckedInEveryBatch) {
  const auto path = dir_ / "flags.arrow";
  write_arrow(path, {{"id", Type::Utf8}, {"flag", Type::Bool}},
              {{aw::texts({"a", {}, "c"}), aw::bools({true, true, {}})}});
  auto rows = read<FlagRow>(path, kFlagColumns, show_flag);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::string>{"a+", "c-"}));

  for (const aw::Schema& schema : {aw::Schema{{"id", Type::Utf8}, {"flag", Type::Int32}},
                                   aw::Schema{{"id", Type::LargeUtf8}, {"flag", Type::Bool}}}) {
    const aw::Batch batch = {aw::texts({"a"}),
                             schema[1].type == Type::Bool ? aw::bools({true}) : aw::ints({1})};
    write_arrow(path, schema, {batch});
    rows = read<FlagRow>(path, kFlagColumns, show_flag);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().kind, Kind::OtherKind);
  }
}

struct PairRow {
  std::string_view id;
  int32_t n = 0;
};
constexpr std::tuple kPairColumns{
    ArrowColumn{"id", Accepts::Text, &PairRow::id, Need::Key},
    ArrowColumn{"n", Accepts::Int32, &PairRow::n, Need::Key},
};
std::string show_pair(const PairRow& r) {
  return std::string(r.id) + std::to_string(r.n);
}

// The first field of a name is read, names compare case-sensitively, rows come in file order,
// and a batch that cannot be decoded stops the read with the reader's error.
TEST_F(ArrowColumns, FirstFieldOfANameRowsInFileOrderAndUnreadableBatches) {
  const auto path = dir_ / "rows.arrow";
  const aw::Batch batch = {aw::texts({"a", "b"}), aw::ints({1, 2}), aw::ints({3, 4})};
  write_arrow(path, {{"id", Type::Utf8}, {"n", Type::Int32}, {"n", Type::Int32}}, {batch, batch});
  auto rows = read<PairRow>(path, kPairColumns, show_pair);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::string>{"a1", "b2", "a1", "b2"}));

  write_arrow(path, {{"Id", Type::Utf8}, {"n", Type::Int32}}, {{aw::texts({"a"}), aw::ints({1})}});
  rows = read<PairRow>(path, kPairColumns, show_pair);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, Kind::MissingColumn);

  write_arrow(path, {{"id", Type::Utf8}, {"n", Type::Int32}},
              {{batch[0], batch[1]}, {batch[0], batch[1]}}, 1);
  auto reader = ArrowFileReader::open(path);
  ASSERT_TRUE(reader);
  std::vector<std::string> seen;
  const auto read = read_columns<PairRow>(*reader, kPairColumns,
                                          [&](const PairRow& r) { seen.push_back(show_pair(r)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b2"}));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::UnreadableBatch);
  ASSERT_TRUE(read.error().read);
  EXPECT_TRUE(read.error().read->message.starts_with("record batch 1: "))
      << read.error().read->message;
}

}  // namespace
}  // namespace mirrock
