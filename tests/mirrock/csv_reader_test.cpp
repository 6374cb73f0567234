/*
 * Tests CsvReader on in-memory text and on files. Each table case goes through read_all, which
 * asks for the header first and then pulls records until the reader reports the end or an error,
 * so a case can check both the rows read before a failure and the error's kind and line. The file
 * tests use a per-test temporary folder that SetUp creates and TearDown removes.
 */
#include "mirrock/src/csv/csv_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirrock {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Header and records, or the error that ended the read.
struct ReadAll {
  std::vector<std::string> header;
  Rows rows;
  std::optional<CsvError> error;
};

// The reader is taken by value and drained here. An error from header() returns with no rows.
// After that, next(record) gives an error, false at the end of input, or true with record filled.
ReadAll read_all(CsvReader reader) {
  ReadAll out;
  auto header = reader.header();
  if (!header) {
    out.error = header.error();
    return out;
  }
  out.header = (*header)->to_strings();
  // One record object is reused for every call to next.
  CsvRecord record;
  while (true) {
    auto next = reader.next(record);
    if (!next) {
      out.error = next.error();
      return out;
    }
    if (!*next) return out;
    // The fields are copied out now because the next call overwrites record.
    out.rows.push_back(record.to_strings());
  }
}

ReadAll read_text(std::string text) {
  return read_all(CsvReader::from_text(std::move(text)));
}

struct GoodCase {
  const char* name;
  std::string text;
  std::vector<std::string> header;
  Rows rows;
};

TEST(CsvReader, ReadsWellFormedInputs) {
  const std::vector<GoodCase> cases = {
      {"plain", "a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"no final line end", "a,b\n1,2", {"a", "b"}, {{"1", "2"}}},
      {"crlf and lone cr", "a,b\r\n1,2\r3,4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"fields not trimmed", "a, b\n 1 ,2 \n", {"a", " b"}, {{" 1 ", "2 "}}},
      {"empty fields", "a,b,c\n,,\n", {"a", "b", "c"}, {{"", "", ""}}},
      {"quoted comma, quote and line breaks",
       "a,b\n\"x,y\",\"say \"\"hi\"\"\nnext\"\n",
       {"a", "b"},
       {{"x,y", "say \"hi\"\nnext"}}},
      {"quoted empty field", "a\n\"\"\n", {"a"}, {{""}}},
      {"empty lines skipped", "\na,b\n\n1,2\n\r\n\n3,4\n\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"byte order mark dropped", "\xEF\xBB\xBFid\nx\n", {"id"}, {{"x"}}},
      {"utf8 text", "name\nS\xC3\xB8ren\n", {"name"}, {{"S\xC3\xB8ren"}}},
      {"header only", "a,b\n", {"a", "b"}, {}},
      {"empty input", "", {}, {}},
  };
  for (const auto& c : cases) {
    // ASSERT_FALSE returns from the whole test, so the first failing case skips every case after
    // it.
    SCOPED_TRACE(c.name);
    const ReadAll got = read_text(c.text);
    ASSERT_FALSE(got.error.has_value());
    EXPECT_EQ(got.header, c.header);
    EXPECT_EQ(got.rows, c.rows);
  }
}

struct BadCase {
  const char* name;
  std::string text;
  CsvError::Kind kind;
  uint64_t line;
  // The number of records returned before the error. In the same case that is 1, for the quoted
  // record.
  size_t rows_before;
};

TEST(CsvReader, FailsWithKindAndLine) {
  const std::vector<BadCase> cases = {
      {"too few fields", "a,b\n1,2\n3\n", CsvError::Kind::UnequalLengths, 3, 1},
      {"too many fields", "a,b\n1,2,3\n", CsvError::Kind::UnequalLengths, 2, 0},
      {"invalid utf8 in record", "a\nok\n\xFF\n", CsvError::Kind::Utf8, 3, 1},
      {"invalid utf8 in header", "\xC3\n", CsvError::Kind::Utf8, 1, 0},
      {"line counted past quoted break", "a,b\n\"1\n2\",3\n4\n", CsvError::Kind::UnequalLengths, 4,
       1},
      {"unterminated quote", "a\n\"open\n", CsvError::Kind::Parse, 2, 0},
      {"text after closing quote", "a\n\"x\"y\n", CsvError::Kind::Parse, 2, 0},
      {"quote inside unquoted field", "a\nx\"y\n", CsvError::Kind::Parse, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadAll got = read_text(c.text);
    ASSERT_TRUE(got.error.has_value());
    EXPECT_EQ(got.error->kind, c.kind);
    EXPECT_EQ(got.error->line, c.line);
    EXPECT_EQ(got.rows.size(), c.rows_before);
  }
}

TEST(CsvReader, UnequalLengthsCarriesFieldCountsAndStaysFailed) {
  // No header() call comes first. next still compares "1" against the three header fields and
  // fails on its first call.
  CsvReader reader = CsvReader::from_text("a,b,c\n1\n1,2,3\n");
  CsvRecord record;
  auto first = reader.next(record);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().expected_fields, 3u);
  EXPECT_EQ(first.error().found_fields, 1u);
  // The valid record "1,2,3" after the failure is not returned: the reader keeps failing.
  EXPECT_FALSE(reader.next(record).has_value());
}

class CsvFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the folder name gives each test of this fixture its own folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("csv_reader_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(CsvFile, StreamsAFileLargerThanOneChunk) {
  const auto path = dir_ / "big.csv";
  std::string text = "id,text\n";
  // Quoted fields with line breaks straddle the chunk boundaries.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ",\"line\nbreak,\"\"q\"\"\"\n";
  // Binary mode writes the text's "\n" bytes unchanged.
  std::ofstream(path, std::ios::binary) << text;
  auto reader = CsvReader::open(path);
  ASSERT_TRUE(reader.has_value());
  const ReadAll got = read_all(std::move(*reader));
  ASSERT_FALSE(got.error.has_value());
  ASSERT_EQ(got.rows.size(), 20000u);
  // The quoted field decodes its doubled quotes to single ones and keeps the comma and the line
  // break.
  EXPECT_EQ(got.rows[19999], (std::vector<std::string>{"19999", "line\nbreak,\"q\""}));
}

TEST_F(CsvFile, AFifoOrADeviceIsRefusedAtOnce) {
  // A FIFO blocked the open until some writer came, and /dev/zero was read until memory ran
  // out: only regular files are read.
  const auto fifo = dir_ / "fifo.csv";
  // mkfifo returns 0 when the FIFO is created.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir_ / "zero.csv";
  // The name ends in .csv but the link points to a character device.
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const auto& path : {fifo, zero}) {
    auto reader = CsvReader::open(path);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind, CsvError::Kind::Io);
    ASSERT_TRUE(reader.error().io.has_value());
    EXPECT_EQ(reader.error().io->kind, brindel::IoError::Kind::InvalidInput);
  }
}

TEST_F(CsvFile, OpeningAMissingFileOrAFolderIsAnIoError) {
  // A path that does not exist, and the fixture's own folder.
  for (const auto& path : {dir_ / "absent.csv", dir_}) {
    auto reader = CsvReader::open(path);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().kind, CsvError::Kind::Io);
    // Only the presence of the I/O detail is checked here, not its kind.
    EXPECT_TRUE(reader.error().io.has_value());
  }
}

}  // namespace
}  // namespace mirrock
