/*
 * Builds Arrow files with the arrow_writer encoder, writes them through ScratchDir and reads them
 * back with ArrowFileReader. The tests check reported kinds, batch and row counts, null handling,
 * UTF-8 checks on text columns and the errors open gives. Every test follows one path: an
 * aw::Schema and a list of aw::Batch go to encode_arrow_file, the bytes go to a scratch file, open
 * parses the file, and read_batch decodes one batch that the cell accessors then query. Most tests
 * put an Int32 marker column after the column under test, and correct marker values show the
 * reader stepped over the earlier column's buffers exactly.
 */
#include "mirrock/src/ipc/arrow_file_reader.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "mirrock/src/arrow_decode.hpp"
#include "tests/mirrock/arrow_test_files.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace mirrock {
namespace {

namespace aw = arrow_writer;
using testing::ScratchDir;

// A column of the given type whose cells are 0..n-1 with every third cell null.
aw::Column sample_column(aw::Type type, size_t rows) {
  // All four cell lists are built for every row, and only the one matching the type's family is
  // used, so each type sees the same pattern: row i holds i, i*0.5, i%4 copies of 'x', or whether
  // i is even.
  std::vector<std::optional<int64_t>> ints;
  std::vector<std::optional<double>> floats;
  std::vector<std::optional<std::string>> texts;
  std::vector<std::optional<bool>> bools;
  for (size_t i = 0; i < rows; ++i) {
    // Rows 2, 5, 8 and so on are null; with 5 rows the valid rows are 0, 1, 3 and 4.
    const bool null = i % 3 == 2;
    ints.push_back(null ? std::nullopt : std::optional<int64_t>(i));
    floats.push_back(null ? std::nullopt : std::optional<double>(i * 0.5));
    texts.push_back(null ? std::nullopt : std::optional(std::string(i % 4, 'x')));
    bools.push_back(null ? std::nullopt : std::optional(i % 2 == 0));
  }
  // cells_of groups writer types by how their cells are given; Null-type columns take no values
  // and fall through to nulls(rows).
  switch (aw::cells_of(type)) {
    case aw::Cells::Ints:
      return aw::ints(ints);
    case aw::Cells::Floats:
      return aw::floats(floats);
    case aw::Cells::Texts:
      return aw::texts(texts);
    case aw::Cells::Bools:
      return aw::bools(bools);
    case aw::Cells::Nulls:
      break;
  }
  return aw::nulls(rows);
}

// A marker column read after the column under test: row i holds 1000 + i.
aw::Column marker(size_t rows) {
  std::vector<std::optional<int64_t>> cells;
  // Written as ints but declared Int32 in every schema that uses it, so int_cell reads it back;
  // row 6 gives 1006.
  for (size_t i = 0; i < rows; ++i) cells.push_back(1000 + static_cast<int64_t>(i));
  return aw::ints(cells);
}

// Pairs a writer type with the kind the reader must report for it: Date32 reports Int32, and each
// type with no decoder of its own reports Other.
struct TypeCase {
  aw::Type type;
  ArrayKind kind;
};

const TypeCase kTypeCases[] = {
    {aw::Type::Utf8, ArrayKind::Utf8},           {aw::Type::Int32, ArrayKind::Int32},
    {aw::Type::Date32, ArrayKind::Int32},        {aw::Type::Int64, ArrayKind::Int64},
    {aw::Type::UInt32, ArrayKind::UInt32},       {aw::Type::Float64, ArrayKind::Float64},
    {aw::Type::Bool, ArrayKind::Bool},           {aw::Type::Null, ArrayKind::Null},
    {aw::Type::Int8, ArrayKind::Other},          {aw::Type::Int16, ArrayKind::Other},
    {aw::Type::UInt8, ArrayKind::Other},         {aw::Type::UInt16, ArrayKind::Other},
    {aw::Type::UInt64, ArrayKind::Other},        {aw::Type::Float16, ArrayKind::Other},
    {aw::Type::Float32, ArrayKind::Other},       {aw::Type::Date64, ArrayKind::Other},
    {aw::Type::Timestamp, ArrayKind::Other},     {aw::Type::Time32, ArrayKind::Other},
    {aw::Type::Duration, ArrayKind::Other},      {aw::Type::IntervalMonths, ArrayKind::Other},
    {aw::Type::Decimal128, ArrayKind::Other},    {aw::Type::FixedSizeBinary, ArrayKind::Other},
    {aw::Type::LargeUtf8, ArrayKind::Other},     {aw::Type::Binary, ArrayKind::Other},
    {aw::Type::LargeBinary, ArrayKind::Other},   {aw::Type::DictionaryUtf8, ArrayKind::Other},
    {aw::Type::List, ArrayKind::Other},          {aw::Type::LargeList, ArrayKind::Other},
    {aw::Type::FixedSizeList, ArrayKind::Other}, {aw::Type::Struct, ArrayKind::Other},
    {aw::Type::Map, ArrayKind::Other},           {aw::Type::SparseUnion, ArrayKind::Other},
    {aw::Type::DenseUnion, ArrayKind::Other},    {aw::Type::Utf8View, ArrayKind::Other},
    {aw::Type::TimestampUtc, ArrayKind::Other},
};

TEST(ArrowReader, EveryKindIsWalkedSoTheColumnsAfterItAreFound) {
  ScratchDir dir;
  // Each type goes in column 0 of three batches of 5, 0 and 11 rows, so an empty batch sits
  // between two with data and each batch's buffers must be found on their own.
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const aw::Schema schema{{"x", c.type}, {"after", aw::Type::Int32}};
    std::vector<aw::Batch> batches;
    for (size_t rows : {5u, 0u, 11u})
      batches.push_back({sample_column(c.type, rows), marker(rows)});
    const auto path = dir.write("kind.arrow", aw::encode_arrow_file(schema, batches));
    auto reader = ArrowFileReader::open(path);
    ASSERT_TRUE(reader) << reader.error().message;
    EXPECT_EQ(reader->schema().fields[0].kind(), c.kind);
    ASSERT_EQ(reader->batch_count(), 3u);
    for (size_t b = 0; b < 3; ++b) {
      auto batch = reader->read_batch(b);
      ASSERT_TRUE(batch) << batch.error().message;
      EXPECT_EQ(batch->column(0).kind, c.kind);
      // The marker column's length is the row count given to both columns of that batch.
      ASSERT_EQ(batch->num_rows(), batches[b][1].length());
      for (size_t row = 0; row < batch->num_rows(); ++row) {
        EXPECT_EQ(int_cell(*batch, 1, row), 1000 + static_cast<int32_t>(row));
        // Validity is only checked for kinds other than Other: a Null column is never valid, and
        // the rest follow sample_column's pattern, so row 5 is null.
        if (c.kind != ArrayKind::Other) {
          EXPECT_EQ(batch->column(0).is_valid(row), c.kind != ArrayKind::Null && row % 3 != 2);
        }
      }
    }
  }
}

// Writers record a null-type column's null count as its length, as 0 or as unset (-1); its
// cells are null whatever it says.
TEST(ArrowReader, NullTypeColumnsAreNullWhateverNullCountTheyRecord) {
  ScratchDir dir;
  // 4 matches the 4 rows, 0 and -1 are the other forms writers record, and 9 exceeds the length;
  // each must still read as all null without shifting the marker column.
  for (const int64_t recorded : {int64_t{4}, int64_t{0}, int64_t{-1}, int64_t{9}}) {
    SCOPED_TRACE(recorded);
    const aw::Schema schema{{"nothing", aw::Type::Null}, {"after", aw::Type::Int32}};
    auto reader = ArrowFileReader::open(dir.write(
        "nulls.arrow", aw::encode_arrow_file(schema, {{aw::nulls(4, recorded), marker(4)}})));
    ASSERT_TRUE(reader);
    auto batch = reader->read_batch(0);
    ASSERT_TRUE(batch) << batch.error().message;
    ASSERT_EQ(batch->num_rows(), 4u);
    for (size_t row = 0; row < 4; ++row) {
      EXPECT_FALSE(batch->column(0).is_valid(row));
      EXPECT_FALSE(numeric_cell(*batch, 0, row));
      EXPECT_EQ(int_cell(*batch, 1, row), 1000 + static_cast<int32_t>(row));
    }
  }
}

TEST(ArrowReader, AllKindsInOneSchemaDecodeTheirNeighbours) {
  aw::Schema schema;
  aw::Batch batch;
  // Names are positions as text, so column i holds kTypeCases[i]: column 0 is Utf8 and column 6 is
  // Bool.
  for (const TypeCase& c : kTypeCases) {
    schema.push_back({std::to_string(schema.size()), c.type});
    batch.push_back(sample_column(c.type, 7));
  }
  schema.push_back({"after", aw::Type::Int32});
  batch.push_back(marker(7));
  ScratchDir dir;
  auto reader =
      ArrowFileReader::open(dir.write("all.arrow", aw::encode_arrow_file(schema, {batch})));
  ASSERT_TRUE(reader) << reader.error().message;
  auto decoded = reader->read_batch(0);
  ASSERT_TRUE(decoded) << decoded.error().message;
  // From sample_column, row 1 holds one 'x', row 0 holds the empty string and row 2 is null.
  EXPECT_EQ(text_cell(*decoded, 0, 1), "x");
  EXPECT_EQ(text_cell(*decoded, 0, 0), "");
  EXPECT_FALSE(text_cell(*decoded, 0, 2));
  EXPECT_EQ(bool_cell(*decoded, 6, 0), true);
  EXPECT_EQ(bool_cell(*decoded, 6, 1), false);
  // The marker sits last, at schema.size() - 1; its row 6 holds 1006 only if every column before
  // it was stepped over correctly.
  EXPECT_EQ(int_cell(*decoded, schema.size() - 1, 6), 1006);
}

TEST(ArrowReader, BatchCountsAndRowCounts) {
  ScratchDir dir;
  const aw::Schema schema{{"id", aw::Type::Utf8}, {"n", aw::Type::Int32}};
  struct Case {
    const char* name;
    std::vector<size_t> rows;
  };
  std::vector<size_t> many(300, 3);
  // The cases cover no batches, only empty batches, empty batches around full ones, and 300
  // batches of 3 rows.
  for (const Case& c : {Case{"no batches", {}}, Case{"empty batches", {0, 0}},
                        Case{"empty between full", {0, 4, 0, 2}}, Case{"many", many}}) {
    SCOPED_TRACE(c.name);
    std::vector<aw::Batch> batches;
    for (size_t rows : c.rows)
      batches.push_back({sample_column(aw::Type::Utf8, rows), marker(rows)});
    auto reader =
        ArrowFileReader::open(dir.write("b.arrow", aw::encode_arrow_file(schema, batches)));
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_EQ(reader->batch_count(), c.rows.size());
    for (size_t b = 0; b < c.rows.size(); ++b) {
      auto batch = reader->read_batch(b);
      ASSERT_TRUE(batch) << batch.error().message;
      EXPECT_EQ(batch_row_count(*batch), c.rows[b]);
      // The header alone tells the same count.
      EXPECT_EQ(reader->check_batch(b), c.rows[b]);
      if (c.rows[b] > 0) {
        // The marker's last row holds 1000 + (n - 1) = 999 + n, so a 4-row batch ends in 1003.
        EXPECT_EQ(int_cell(*batch, 1, c.rows[b] - 1), 999 + int32_t(c.rows[b]));
      }
    }
  }
}

TEST(ArrowReader, SchemaWithoutFieldsGivesBatchesWithoutRows) {
  ScratchDir dir;
  // An empty schema with two empty batches: the file still records both batches, and the second
  // reads with neither rows nor columns.
  auto reader = ArrowFileReader::open(dir.write("e.arrow", aw::encode_arrow_file({}, {{}, {}})));
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_TRUE(reader->schema().fields.empty());
  ASSERT_EQ(reader->batch_count(), 2u);
  auto batch = reader->read_batch(1);
  ASSERT_TRUE(batch) << batch.error().message;
  EXPECT_EQ(batch->num_rows(), 0u);
  EXPECT_EQ(batch->num_columns(), 0u);
  EXPECT_EQ(reader->check_batch(1), 0u);
}

TEST(ArrowReader, RowCountsNeedABodyBehindThem) {
  ScratchDir dir;
  const aw::Schema schema{{"nothing", aw::Type::Null}};
  // Two Null-type batches of 1000 and 3,000,000 rows; open succeeds, the first batch reads, and
  // read_batch must refuse the second.
  auto reader = ArrowFileReader::open(dir.write(
      "nulls.arrow", aw::encode_arrow_file(schema, {{aw::nulls(1000)}, {aw::nulls(3'000'000)}})));
  ASSERT_TRUE(reader);
  auto small = reader->read_batch(0);
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(small->num_rows(), 1000u);
  auto huge = reader->read_batch(1);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("not backed by its body"), std::string::npos)
      << huge.error().message;
}

TEST(ArrowReader, BatchesOutliveTheirReaderAndCopiesShareTheBody) {
  ScratchDir dir;
  const aw::Schema schema{{"id", aw::Type::Utf8}};
  // Declared outside the block so it still holds its copy after the reader is gone.
  std::optional<RecordBatch> kept;
  {
    auto reader = ArrowFileReader::open(
        dir.write("k.arrow", aw::encode_arrow_file(schema, {{aw::texts({"kept"})}})));
    ASSERT_TRUE(reader);
    auto batch = reader->read_batch(0);
    ASSERT_TRUE(batch);
    // Leaving the block destroys the reader and the original batch, so the text read below must
    // come from the body the copy shares.
    kept = *batch;
  }
  EXPECT_EQ(text_cell(*kept, 0, 0), "kept");
}

TEST(ArrowReader, TextColumnsMustHoldUtf8InEveryNonNullCell) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> cells;
    // The row the error must name, or nullopt when every cell is valid.
    std::optional<size_t> bad_row;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"ASCII, empty and null",       {"A1", "", std::nullopt, "z"},                std::nullopt},
      {"letters of every length",     {"Caf\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}, std::nullopt},
      {"a Latin-1 byte",              {"ok", "Caf\xE9"},                            1},
      {"a sequence cut by the end",   {"\xE2\x82", "x"},                            0},
      {"two cells halving a letter",  {"a\xC3", "\xA9" "b"},                        0},
      {"a stray continuation last",   {"\xC3\xA9", "\xC3\xA9", "\xA9"},             2},
      {"a surrogate",                 {"\xED\xA0\x80"},                             0},
      {"a bad byte after ASCII runs", {std::string(40, 'a'), std::string(33, 'b') + "\xFF"}, 1},
  };
  // clang-format on
  ScratchDir dir;
  const aw::Schema schema{{"n", aw::Type::Int32}, {"label", aw::Type::Utf8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One int cell per text cell, each 1, so both columns have the same length.
    std::vector<std::optional<int64_t>> numbers(c.cells.size(), 1);
    // A valid batch before the tested one shows that a bad batch fails only itself: batch 0 must
    // still read, and the error names batch 1.
    const aw::Batch good = {aw::ints({1}), aw::texts({"fine"})};
    const aw::Batch tested = {aw::ints(numbers), aw::texts(c.cells)};
    auto reader = ArrowFileReader::open(
        dir.write("text.arrow", aw::encode_arrow_file(schema, {good, tested})));
    ASSERT_TRUE(reader) << reader.error().message;
    ASSERT_TRUE(reader->read_batch(0));
    auto batch = reader->read_batch(1);
    // Passing cases must give back every cell unchanged, including the empty string and the null.
    if (!c.bad_row) {
      ASSERT_TRUE(batch) << batch.error().message;
      for (size_t row = 0; row < c.cells.size(); ++row)
        EXPECT_EQ(text_cell(*batch, 1, row), c.cells[row]);
      continue;
    }
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().code, ArrowErrorCode::Invalid);
    // The case named "two cells halving a letter" expects row 0 even though its bytes run on into
    // row 1, so each cell is checked within its own bounds.
    EXPECT_EQ(batch.error().message, "record batch 1: column 1 (label), row " +
                                         std::to_string(*c.bad_row) + ": text is not valid UTF-8");
  }
}

TEST(ArrowReader, OnlyTextWith32BitOffsetsIsCheckedForUtf8) {
  ScratchDir dir;
  // The same bytes as the Latin-1 case, which fails in a utf8 column, must read without error from
  // large_utf8 and binary columns.
  for (const aw::Type type : {aw::Type::LargeUtf8, aw::Type::Binary}) {
    auto reader = ArrowFileReader::open(dir.write(
        "other.arrow", aw::encode_arrow_file({{"raw", type}}, {{aw::texts({"Caf\xE9"})}})));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->read_batch(0));
  }
}

TEST(ArrowReader, OpenFailuresSayWhetherTheyComeFromTheSystem) {
  ScratchDir dir;
  // Opening a directory fails as OpenFailed, carrying the system's EISDIR.
  auto folder = ArrowFileReader::open(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, ArrowErrorCode::OpenFailed);
  ASSERT_TRUE(folder.error().io);
  EXPECT_EQ(folder.error().io->os_code, EISDIR);

  auto missing = ArrowFileReader::open(dir.path() / "missing.arrow");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().io);
  EXPECT_EQ(missing.error().io->os_code, ENOENT);

  // A FIFO exists but is not a regular file; it must fail with an I/O error of kind InvalidInput.
  const auto fifo = dir.path() / "fifo.arrow";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe = ArrowFileReader::open(fifo);
  ASSERT_FALSE(pipe);
  ASSERT_TRUE(pipe.error().io);
  EXPECT_EQ(pipe.error().io->kind, brindel::IoError::Kind::InvalidInput);

  // A readable file with the wrong content fails as Invalid with no I/O part, and its message
  // mentions ARROW1, the Arrow file magic.
  const std::string text = "person_id,year\nA,2020\n";
  auto plain = ArrowFileReader::open(dir.write("plain.arrow", {text.begin(), text.end()}));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().code, ArrowErrorCode::Invalid);
  EXPECT_FALSE(plain.error().io);
  EXPECT_NE(plain.error().message.find("ARROW1"), std::string::npos) << plain.error().message;
}

}  // namespace
}  // namespace mirrock
