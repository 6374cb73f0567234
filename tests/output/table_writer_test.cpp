/*
 * Tests the table writers: the single write_table_csv and write_table_json, the paired
 * write_table_outputs, CsvWriter and json_table_text. Outputs are compared against expected files
 * and hand-built text. Cases cover every field kind, empty tables, fields longer than the write
 * buffer, quoting and escaping, and failure paths. The failure paths are missing folders, FIFOs or
 * folders at the output name, links at the output name, and a lowered file-size limit. In each,
 * the writers report the failure in their own error form and leave earlier files whole.
 */
#include "tolvane/src/output/table_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/output/test_files.hpp"

namespace tolvane {
namespace {

// One field of each kind the writer handles: string, unsigned and signed integers, double, and
// optional double and string. Missing and present optionals are both exercised.
struct AllKindsRow {
  std::string label;
  uint64_t count = 0;
  int32_t year = 0;
  double value = 0.0;
  std::optional<double> bound;
  std::optional<std::string> note;
};
TOLVANE_ROW(AllKindsRow, label, count, year, value, bound, note)

struct TextRow {
  std::string text;
};
TOLVANE_ROW(TextRow, text)

using test::read_file;
using test::TempDir;
using test::write_file;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<AllKindsRow> all_kinds_rows() {
  // These rows reach the edges of each kind: the largest uint64 and a negative year; a label with
  // comma and quotes; CR and LF inside a field; NaN, both infinities and negative zero; 1e16 at
  // the exponent switch; an empty note beside a missing one; and padded text with a tab and
  // slashes.
  return {
      {"plain", std::numeric_limits<uint64_t>::max(), -1, 1e16, 0.5, "x"},
      {"a,b \"q\"", 0, 2020, -0.0, std::nullopt, std::nullopt},
      {"two\nlines\r", 7, 0, std::numeric_limits<double>::quiet_NaN(), 1.5e-7, ""},
      {"", 3, 5, kInf, -kInf,
       "  sp\xc3\xa5"
       "ced\t/\\ "},
  };
}

// Both ways of writing a table give the same bytes, and replace an older longer file.
TEST(TableWriter, EveryFieldKindMatchesTheExpectedFilesBothWays) {
  TempDir dir;
  const auto rows = all_kinds_rows();
  // The stale files are 20000 bytes, longer than any output. A writer that did not truncate would
  // leave trailing bytes and fail the comparison.
  const std::string stale(20000, 'z');
  write_file(dir / "a.csv", stale);
  write_file(dir / "a.json", stale);
  // The pair call and the two single calls must produce byte-identical files.
  ASSERT_TRUE(write_table_outputs(rows, dir / "a.csv", dir / "a.json"));
  ASSERT_TRUE(write_table_csv(rows, dir / "b.csv"));
  ASSERT_TRUE(write_table_json(rows, dir / "b.json"));
  const std::string csv = read_file(test::data_path("all_kinds.csv"));
  const std::string json = read_file(test::data_path("all_kinds.json"));
  EXPECT_EQ(read_file(dir / "a.csv"), csv);
  EXPECT_EQ(read_file(dir / "b.csv"), csv);
  EXPECT_EQ(read_file(dir / "a.json"), json);
  EXPECT_EQ(read_file(dir / "b.json"), json);
}

// An empty table still creates the CSV file, but writes no header line. The JSON file is just "[]"
// with no newline.
TEST(TableWriter, EmptyTableGivesEmptyCsvAndBracketPair) {
  TempDir dir;
  const std::vector<AllKindsRow> rows;
  ASSERT_TRUE(write_table_outputs(rows, dir / "a.csv", dir / "a.json"));
  ASSERT_TRUE(write_table_csv(rows, dir / "b.csv"));
  ASSERT_TRUE(write_table_json(rows, dir / "b.json"));
  for (const char* stem : {"a", "b"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / (std::string(stem) + ".csv")));
    EXPECT_EQ(read_file(dir / (std::string(stem) + ".csv")), "");
    EXPECT_EQ(read_file(dir / (std::string(stem) + ".json")), "[]");
  }
}

// Quotes sit on both sides of the 8 KiB boundaries, so doubling must work across refills.
TEST(TableWriter, FieldsLongerThanTheBufferPassThroughWhole) {
  TempDir dir;
  std::string text;
  // 3000 pieces of 9 bytes make 27000 bytes, over three 8 KiB buffers. Doubling the 3000 quotes
  // adds 3000 more bytes.
  for (int i = 0; i < 3000; ++i) text += "ab\"cd,ef\n";
  std::string quoted;
  // The field holds a comma, a quote and LF, so the whole field is wrapped in quotes and each
  // quote is doubled.
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  const std::vector<TextRow> rows = {{text}, {"short"}, {text}};
  ASSERT_TRUE(write_table_outputs(rows, dir / "t.csv", dir / "t.json"));
  EXPECT_EQ(read_file(dir / "t.csv"), "text\n\"" + quoted + "\"\nshort\n\"" + quoted + "\"\n");
  std::string escaped;
  // In JSON the quote becomes \" and the newline becomes \n; the comma stays as it is.
  for (int i = 0; i < 3000; ++i) escaped += "ab\\\"cd,ef\\n";
  auto object = [](const std::string& value) {
    // JSON layout: objects indented by two spaces and keys by four. Records are separated by
    // ",\n", and no newline follows the closing "]".
    return "  {\n    \"text\": \"" + value + "\"\n  }";
  };
  EXPECT_EQ(read_file(dir / "t.json"),
            "[\n" + object(escaped) + ",\n" + object("short") + ",\n" + object(escaped) + "\n]");
}

// A record with no fields and a record with one empty field both come out as "", so neither line
// is blank. Two empty fields need only the separating comma.
TEST(TableWriter, RecordWithoutContentIsTwoQuotes) {
  TempDir dir;
  auto writer = CsvWriter::create(dir / "r.csv");
  ASSERT_TRUE(writer);
  const std::vector<std::string> none;
  const std::vector<std::string> one_empty = {""};
  const std::vector<std::string> two_empty = {"", ""};
  ASSERT_TRUE(writer->write_record(none));
  ASSERT_TRUE(writer->write_record(one_empty));
  ASSERT_TRUE(writer->write_record(two_empty));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(read_file(dir / "r.csv"), "\"\"\n\"\"\n,\n");
}

// Each case rewrites the same q.csv, and each write replaces the last. Leading and trailing
// spaces, tabs, number text and bytes at or above 0x80 pass through unquoted.
TEST(CsvWriter, QuotesOnlyForCommaQuoteCrAndLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"cr\r", "\"cr\r\""},
      {"lf\n", "\"lf\n\""},
      {" padded\t", " padded\t"},
      {"-1.5e-7", "-1.5e-7"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      // A byte order mark is quoted only where it would open the file.
      {"\xEF\xBB\xBFname", "\xEF\xBB\xBFname"},
  };
  TempDir dir;
  for (const auto& [text, field] : cases) {
    const std::vector<TextRow> rows = {{text}};
    ASSERT_TRUE(write_table_csv(rows, dir / "q.csv"));
    EXPECT_EQ(read_file(dir / "q.csv"), "text\n" + field + "\n") << text;
  }
}

TEST(JsonTableText, EscapesControlBytesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"tab\there", R"(tab\there)"},
      {"line\nbreak", R"(line\nbreak)"},
      {std::string("nul\0one\x01", 8), R"(nul\u0000one\u0001)"},
      {"\x08\x0c\r\x1f", R"(\b\f\r\u001f)"},
      {"q\"b\\", R"(q\"b\\)"},
      {"a/b \x7f \xc3\xa9", "a/b \x7f \xc3\xa9"},
  };
  for (const auto& [text, escaped] : cases) {
    const std::vector<TextRow> rows = {{text}};
    EXPECT_EQ(json_table_text(rows), "[\n  {\n    \"text\": \"" + escaped + "\"\n  }\n]");
  }
}

// Error variants of the writers: Csv / Io / Json for the pair call, the plain I/O error under
// the failure for the single writers.
TEST(TableWriter, MissingFolderFailsTheCsvStepAndLeavesTheJsonFile) {
  TempDir dir;
  const auto rows = all_kinds_rows();
  write_file(dir / "old.json", "older");
  const auto missing = dir / "gone" / "t.csv";

  // The CSV step runs first and fails, so the JSON file is never touched and keeps "older".
  const Status outputs = write_table_outputs(rows, missing, dir / "old.json");
  ASSERT_FALSE(outputs);
  // The error is a variant holding a CsvFailure, which in turn holds a brindel::IoError. If either
  // get_if finds the other alternative, the result is null and ASSERT_NE fails.
  const auto* csv = std::get_if<brindel::IoError>(std::get_if<CsvFailure>(&outputs.error()));
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ(csv->os_code, ENOENT);
  EXPECT_EQ(read_file(dir / "old.json"), "older");

  // The single CSV writer passes the CSV writer's failure on as a general error with its text.
  const auto single = write_table_csv(rows, missing);
  ASSERT_FALSE(single);
  EXPECT_EQ(render_error(single.error()),
            R"(Io(Custom { kind: Other, error: "No such file or directory" }))");

  const auto json = write_table_json(rows, dir / "gone" / "t.json");
  ASSERT_FALSE(json);
  // The single JSON writer returns the I/O error itself, so its os_code is read directly.
  EXPECT_EQ(json.error().os_code, ENOENT);

  // When the CSV file is written but the JSON file cannot be created, the error is a plain IoError
  // rather than a JsonError. JsonError shows up for a failed write, as FailedJsonWriteIsJson
  // shows.
  const Status json_create = write_table_outputs(rows, dir / "t.csv", dir / "gone" / "t.json");
  ASSERT_FALSE(json_create);
  EXPECT_TRUE(std::holds_alternative<brindel::IoError>(json_create.error()));
}

// Output names held by a FIFO or a folder are refused without blocking and left as they
// are; a FIFO named like a table used to hold the run in the open for ever. Each writer
// reports its own form of the failure.
TEST(TableWriter, OutputsHeldByAFifoOrAFolderAreRefused) {
  struct Case {
    const char* name;
    bool fifo;
    std::string io;    // the I/O error's rendering
    std::string text;  // its text
  };
  // A FIFO is refused with a custom InvalidInput error. A folder yields the OS error 21 with kind
  // IsADirectory.
  const Case cases[] = {
      {"FIFO", true, R"(Custom { kind: InvalidInput, error: "not a regular file" })",
       "not a regular file"},
      {"folder", false, R"(Os { code: 21, kind: IsADirectory, message: "Is a directory" })",
       "Is a directory"},
  };
  const std::vector<TextRow> rows = {{"a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto entry = dir / "entry";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(entry);
    }
    // When the CSV name is bad, the JSON file is never created.
    const Status csv = write_table_outputs(rows, entry, dir / "t.json");
    ASSERT_FALSE(csv);
    EXPECT_EQ(render_error(csv.error()), "Csv(Io(" + c.io + "))");
    EXPECT_FALSE(std::filesystem::exists(dir / "t.json"));
    // With a good CSV name, the JSON name fails on opening, so the failure is a bare Io error
    // rather than Json.
    const Status json = write_table_outputs(rows, dir / "t.csv", entry);
    ASSERT_FALSE(json);
    EXPECT_EQ(render_error(json.error()), "Io(" + c.io + ")");
    // The single CSV writer keeps only the error text under kind Other. The single JSON writer
    // renders exactly like the pair's JSON step.
    EXPECT_EQ(render_error(write_table_csv(rows, entry).error()),
              R"(Io(Custom { kind: Other, error: ")" + c.text + R"(" }))");
    EXPECT_EQ(render_error(write_table_json(rows, entry).error()), "Io(" + c.io + ")");
    // symlink_status looks at the entry without following it, so this proves the FIFO or folder is
    // still there as it was.
    EXPECT_EQ(std::filesystem::symlink_status(entry).type(),
              c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
  }
}

// A link at a table's name is replaced by the table: what it points to, a table of another
// folder or a device, is never written through.
TEST(TableWriter, LinksAtTableNamesAreReplaced) {
  TempDir dir;
  TempDir other;
  write_file(other / "pairs.csv", "pair_id\n1\n");
  const std::vector<TextRow> rows = {{"a"}};
  using Write = std::function<bool(const std::filesystem::path&)>;
  // Four writers, each aimed at the link: both positions of the pair call and the two single
  // writers.
  const std::pair<const char*, Write> writers[] = {
      {"outputs",
       [&](const auto& p) { return write_table_outputs(rows, p, dir / "x.json").has_value(); }},
      {"outputs json",
       [&](const auto& p) { return write_table_outputs(rows, dir / "x.csv", p).has_value(); }},
      {"csv", [&](const auto& p) { return write_table_csv(rows, p).has_value(); }},
      {"json", [&](const auto& p) { return write_table_json(rows, p).has_value(); }},
  };
  for (const auto& [name, write] : writers) {
    // One target is a table in another folder; the other is /dev/null.
    for (const std::filesystem::path& target :
         {other / "pairs.csv", std::filesystem::path("/dev/null")}) {
      SCOPED_TRACE(std::string(name) + " over a link to " + target.string());
      const auto link = dir / "t.out";
      // Removes the previous case's table so create_symlink does not fail on an existing name.
      std::filesystem::remove(link);
      std::filesystem::create_symlink(target, link);
      ASSERT_TRUE(write(link));
      // The name must now be a regular file holding the table. /dev/null would swallow writes and
      // read back empty, so the non-empty read proves the bytes landed at the name.
      EXPECT_FALSE(std::filesystem::is_symlink(link));
      EXPECT_FALSE(read_file(link).empty());
    }
  }
  // After all eight writes through links, the other folder's table is unchanged.
  EXPECT_EQ(read_file(other / "pairs.csv"), "pair_id\n1\n");
}

// A file-size limit lets the writers create files and then refuses the writes past it.
class FileSizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The original limits are kept so TearDown can restore them after each test.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
    // Without this, the default action of SIGXFSZ ends the process.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  }
  void TearDown() override {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  void limit(rlim_t bytes) {
    // Only the soft limit is lowered. The hard limit stays as it was, so TearDown is allowed to
    // raise the soft one back.
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }

  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

// A table whose writing fails leaves its earlier file whole and nothing beside it.
TEST_F(FileSizeLimit, FailedFlushIsIoAndFailedRowIsCsv) {
  TempDir dir;
  write_file(dir / "t.csv", "older");
  // With a limit of 0, files can still be created, but the first byte written fails.
  limit(0);
  const std::vector<TextRow> small = {{"a"}};
  // The small table fits in the buffer, so the failure only appears when the buffer is flushed. It
  // is reported as a plain IoError, not as Csv.
  const Status flush = write_table_outputs(small, dir / "t.csv", dir / "t.json");
  ASSERT_FALSE(flush);
  EXPECT_EQ(std::get<brindel::IoError>(flush.error()).os_code, EFBIG);
  EXPECT_FALSE(std::filesystem::exists(dir / "t.json"));
  EXPECT_EQ(write_table_csv(small, dir / "t.csv").error().os_code, EFBIG);

  // A row of three buffers forces a write in the middle of the row, so the failure is reported as
  // Csv wrapping Io, with code 27 (EFBIG).
  const std::vector<TextRow> large = {{std::string(3 * BufferedFile::kCapacity, 'x')}};
  const Status row = write_table_outputs(large, dir / "t.csv", dir / "t.json");
  ASSERT_FALSE(row);
  EXPECT_EQ(render_error(row.error()),
            R"(Csv(Io(Os { code: 27, kind: FileTooLarge, message: "File too large" })))");
  EXPECT_EQ(render_error(write_table_csv(large, dir / "t.csv").error()),
            R"(Io(Custom { kind: Other, error: "File too large" }))");
  // Only the earlier t.csv remains: no partial table and no leftover file beside it.
  EXPECT_EQ(read_file(dir / "t.csv"), "older");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(FileSizeLimit, FailedJsonWriteIsJson) {
  TempDir dir;
  const std::vector<TextRow> rows = {{"a"}};
  // The CSV file "text\na\n" is 7 bytes, while the JSON text is 27 bytes. So the CSV is finished
  // and the JSON write crosses the 16-byte limit.
  limit(16);  // room for the CSV file, not for the JSON one
  const Status outputs = write_table_outputs(rows, dir / "t.csv", dir / "t.json");
  ASSERT_FALSE(outputs);
  // JsonError carries an optional io member that holds the underlying I/O failure.
  const auto* json = std::get_if<JsonError>(&outputs.error());
  ASSERT_NE(json, nullptr);
  ASSERT_TRUE(json->io);
  EXPECT_EQ(json->io->os_code, EFBIG);
  EXPECT_EQ(read_file(dir / "t.csv"), "text\na\n");
  EXPECT_EQ(write_table_json(rows, dir / "t.json").error().os_code, EFBIG);
}

}  // namespace
}  // namespace tolvane
