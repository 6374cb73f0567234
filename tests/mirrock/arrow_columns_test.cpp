#include "mirrock/src/arrow_columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// One field per accepted kind; each table reads column x into one of them.
struct AnyRow {
  std::optional<std::string> text;
  std::optional<int32_t> int32;
  std::optional<brindel::Date> date;
  std::optional<bool> flag;
  std::optional<double> number, uint32, int64;
};
constexpr std::tuple kText{ArrowColumn{"x", Accepts::Text, &AnyRow::text, Need::Optional}};
constexpr std::tuple kInt32{ArrowColumn{"x", Accepts::Int32, &AnyRow::int32, Need::Optional}};
constexpr std::tuple kDate{ArrowColumn{"x", Accepts::Date, &AnyRow::date, Need::Optional}};
constexpr std::tuple kBool{ArrowColumn{"x", Accepts::Bool, &AnyRow::flag, Need::Optional}};
constexpr std::tuple kNumber{ArrowColumn{"x", Accepts::Number, &AnyRow::number, Need::Optional}};
constexpr std::tuple kUInt32{ArrowColumn{"x", Accepts::UInt32, &AnyRow::uint32, Need::Optional}};
constexpr std::tuple kInt64{ArrowColumn{"x", Accepts::Int64, &AnyRow::int64, Need::Optional}};

std::string show_any(const AnyRow& r) {
  std::string out;
  if (r.text) out += "text " + *r.text;
  if (r.int32) out += "int32 " + std::to_string(*r.int32);
  if (r.date) out += "date " + r.date->to_string();
  if (r.flag) out += std::string("bool ") + (*r.flag ? "true" : "false");
  if (r.number) out += "number " + std::to_string(*r.number);
  if (r.uint32) out += "uint32 " + std::to_string(*r.uint32);
  if (r.int64) out += "int64 " + std::to_string(*r.int64);
  return out;
}

using AnyRead = std::function<brindel::expected<std::vector<std::string>, ColumnReadFailure>(
    const std::filesystem::path&)>;

template <class Table>
AnyRead reading(const Table& table) {
  return
      [&table](const std::filesystem::path& path) { return read<AnyRow>(path, table, show_any); };
}

// Each line reads its own kinds, a first cell of 7 (true for booleans) and a null second
// cell, and refuses a column of any other kind by name; Arrow's null type reads as nulls.
TEST_F(ArrowColumns, EachLineReadsItsKindsAndRefusesTheOthers) {
  struct Line {
    AnyRead read;
    std::string expected;  // the kinds it accepts, as the refusal names them
    std::string first;     // what it reads from each of them
    std::vector<Type> accepts;
  };
  const std::vector<Line> lines = {
      {reading(kText), "utf8", "text 7", {Type::Utf8}},
      // A date32 column holds dates: only where a date is read is it one kind with int32.
      {reading(kInt32), "int32", "int32 7", {Type::Int32}},
      {reading(kDate), "date32", "date 1970-01-08", {Type::Int32, Type::Date32}},
      {reading(kBool), "bool", "bool true", {Type::Bool}},
      {reading(kNumber),
       "float64, int32, int64 or uint32",
       "number 7.000000",
       {Type::Int32, Type::UInt32, Type::Int64, Type::Float64}},
      {reading(kUInt32), "uint32", "uint32 7.000000", {Type::UInt32}},
      {reading(kInt64), "int64", "int64 7.000000", {Type::Int64}},
  };
  const std::vector<std::pair<Type, std::string>> types = {
      {Type::Utf8, "utf8"},
      {Type::Int32, "int32"},
      {Type::Date32, "date32"},
      {Type::UInt32, "uint32"},
      {Type::Int64, "int64"},
      {Type::Float64, "float64"},
      {Type::Bool, "bool"},
      {Type::UInt64, "uint64"},
      {Type::Int16, "int16"},
      {Type::Float32, "float32"},
      {Type::LargeUtf8, "large_utf8"},
      {Type::Date64, "date64"},
      {Type::Timestamp, "timestamp[ms]"},
      {Type::TimestampUtc, "timestamp[us, tz=UTC]"},
      {Type::Utf8View, "utf8_view"},
      {Type::DictionaryUtf8, "dictionary<utf8>"},
      {Type::Null, "null"},
  };
  const auto path = dir_ / "kinds.arrow";
  for (const auto& [type, name] : types) {
    const aw::Cells cells = aw::cells_of(type);
    const aw::Column column = cells == aw::Cells::Texts    ? aw::texts({"7", {}})
                              : cells == aw::Cells::Floats ? aw::floats({7.0, {}})
                              : cells == aw::Cells::Bools  ? aw::bools({true, {}})
                              : cells == aw::Cells::Nulls  ? aw::nulls(2)
                                                           : aw::ints({7, {}});
    write_arrow(path, {{"x", type}}, {{column}});
    for (const Line& line : lines) {
      SCOPED_TRACE(name + " read as " + line.expected);
      const auto rows = line.read(path);
      if (type == Type::Null) {
        ASSERT_TRUE(rows);
        EXPECT_EQ(*rows, (std::vector<std::string>{"", ""}));
      } else if (std::ranges::find(line.accepts, type) != line.accepts.end()) {
        ASSERT_TRUE(rows);
        EXPECT_EQ(*rows, (std::vector<std::string>{line.first, ""}));
      } else {
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error().kind, Kind::OtherKind);
        EXPECT_EQ(describe(rows.error().columns),
                  "column 0 (x) is " + name + ", expected " + line.expected);
      }
    }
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

// What each need makes of a missing column, of a column of another kind and of a null cell:
// the file's text column holds a, null, c and its number column 1, 2, null (or no rows at
// all); a column named otherwise counts as missing.
TEST_F(ArrowColumns, NeedsDecideMissingColumnsAndUnusableCells) {
  struct Case {
    const char* name;
    NeedRead read;
    const char *key_column, *value_column;
    std::optional<std::vector<std::string>> rows;  // none: MissingColumn
    bool file_has_rows = true;
    Type value_type = Type::Float64;
  };
  const std::vector<Case> cases = {
      {"key and value", read_needs<Need::Key, Need::Value>, "k", "v", {{"a=1", "c=0"}}},
      {"value as key", read_needs<Need::Optional, Need::Key>, "k", "v", {{"a=1", "=2"}}},
      {"missing key", read_needs<Need::Key, Need::Value>, "K", "v", std::nullopt},
      {"missing value", read_needs<Need::Key, Need::Value>, "k", "w", std::nullopt},
      {"missing key without rows", read_needs<Need::Key, Need::Value>, "K", "v", std::nullopt,
       false},
      {"key of a file with rows",
       read_needs<Need::KeyWhenRows, Need::Value>,
       "k",
       "v",
       {{"a=1", "c=0"}}},
      {"missing key of a file with rows", read_needs<Need::KeyWhenRows, Need::Value>, "K", "v",
       std::nullopt},
      {"missing key of a file with rows, without rows", read_needs<Need::KeyWhenRows, Need::Value>,
       "K", "v", std::vector<std::string>{}, false},
      {"missing optional",
       read_needs<Need::KeyWhenRows, Need::Optional>,
       "k",
       "w",
       {{"a=0", "c=0"}}},
      {"missing unused value", read_needs<Need::Key, Need::UnusedValue>, "k", "w", std::nullopt},
      {"unused value of another kind",
       read_needs<Need::Key, Need::UnusedValue>,
       "k",
       "v",
       {{"a=0", "c=0"}},
       true,
       Type::Float32},
      {"unused value of its kind",
       read_needs<Need::Key, Need::UnusedValue>,
       "k",
       "v",
       {{"a=1", "c=0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir_ / "needs.arrow";
    const aw::Batch batch = {aw::texts({"a", {}, "c"}), aw::floats({1.0, 2.0, {}})};
    const aw::Batch empty = {aw::texts({}), aw::floats({})};
    write_arrow(path, {{c.key_column, Type::Utf8}, {c.value_column, c.value_type}},
                c.file_has_rows ? std::vector<aw::Batch>{empty, batch}
                                : std::vector<aw::Batch>{empty, empty});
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
  std::optional<std::string_view> note;
  std::string_view id;
  bool flag = true;
  std::optional<int32_t> tag;
};
// The optional column comes first, so the order of the refusals shows; nothing depends on tag.
constexpr std::tuple kFlagColumns{
    ArrowColumn{"note", Accepts::Text, &FlagRow::note, Need::Optional},
    ArrowColumn{"id", Accepts::Text, &FlagRow::id, Need::Key},
    ArrowColumn{"flag", Accepts::Bool, &FlagRow::flag, Need::Value},
    ArrowColumn{"tag", Accepts::Int32, &FlagRow::tag, Need::Unused},
};
std::string show_flag(const FlagRow& r) {
  return std::string(r.note.value_or("")) + std::string(r.id) + (r.flag ? "+" : "-") +
         (r.tag ? std::to_string(*r.tag) : "");
}

// Columns of another kind refuse the input before any row is visited, every one of them in
// column order, needed or not; a missing column the table needs comes before them. An unused
// column is not checked: of another kind it reads as nulls. A column of the null type is nulls:
// a null key skips the row, a null flag is false.
TEST_F(ArrowColumns, ColumnsOfAnotherKindRefuseTheInputBeforeAnyRow) {
  const auto path = dir_ / "flags.arrow";
  struct Case {
    const char* name;
    aw::Schema schema;
    std::optional<std::vector<std::string>> rows;  // none: refused
    Kind kind = Kind::OtherKind;
    std::string columns = {};  // the refusal's description
  };
  const std::vector<Case> cases = {
      {"all of their kinds",
       {{"note", Type::Utf8}, {"id", Type::Utf8}, {"flag", Type::Bool}, {"tag", Type::Int32}},
       {{"na+1", "c-"}}},
      {"optional column",
       {{"note", Type::LargeUtf8}, {"id", Type::Utf8}, {"flag", Type::Bool}},
       {},
       Kind::OtherKind,
       "column 0 (note) is large_utf8, expected utf8"},
      {"every column of another kind, in column order",
       {{"flag", Type::Int32}, {"id", Type::Utf8View}, {"note", Type::LargeUtf8}},
       {},
       Kind::OtherKind,
       "column 0 (flag) is int32, expected bool; column 1 (id) is utf8_view, expected utf8; "
       "column 2 (note) is large_utf8, expected utf8"},
      {"missing needed column",
       {{"note", Type::LargeUtf8}, {"flag", Type::Int32}},
       {},
       Kind::MissingColumn},
      {"unused column of another kind",
       {{"id", Type::Utf8}, {"flag", Type::Bool}, {"tag", Type::Int64}},
       {{"a+", "c-"}}},
      {"null-type key", {{"id", Type::Null}, {"flag", Type::Bool}}, std::vector<std::string>{}},
      {"null-type flag", {{"id", Type::Utf8}, {"flag", Type::Null}}, {{"a-", "c-"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aw::Batch batch;
    for (const aw::Field& field : c.schema) {
      const aw::Cells cells = aw::cells_of(field.type);
      batch.push_back(cells == aw::Cells::Nulls   ? aw::nulls(3)
                      : cells == aw::Cells::Bools ? aw::bools({true, true, {}})
                      : cells == aw::Cells::Ints  ? aw::ints({1, 1, {}})
                      : field.name == "note"      ? aw::texts({"n", "n", {}})
                                                  : aw::texts({"a", {}, "c"}));
    }
    write_arrow(path, c.schema, {batch});
    const auto reader = ArrowFileReader::open(path);
    ASSERT_TRUE(reader);
    std::vector<std::string> visited;
    const auto read = read_columns<FlagRow>(
        *reader, kFlagColumns, [&](const FlagRow& row) { visited.push_back(show_flag(row)); });
    if (c.rows) {
      ASSERT_TRUE(read);
      EXPECT_EQ(visited, *c.rows);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_TRUE(visited.empty());
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(describe(read.error().columns), c.columns);
    // A reader that names no reasons of its own keeps the columns to name them.
    EXPECT_EQ(describe(UnusableInput::from(read.error()).columns), c.columns);
    // The check made before a late input is read finds the same.
    const auto checked = check_columns(*reader, kFlagColumns);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, c.kind);
    EXPECT_EQ(describe(checked.error().columns), c.columns);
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
