#include "tolvane/src/inputs/text_table.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/inputs/temp_dir.hpp"

namespace tolvane {
namespace {

using TextTable = testing::TempDirTest;
using Rows = std::vector<TextRow>;

// A repeated name is for its reader to refuse where it reads that column: the header keeps
// every name in order.
TEST_F(TextTable, CsvRowsMapEveryHeaderColumnAndTheLastRepeatWins) {
  const auto csv = write("t.csv", "person_id,x,person_id\n a ,1,b\n");
  const auto rows = read_text_table(csv, std::nullopt);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->rows, (Rows{{{"person_id", "b"}, {"x", "1"}}}));
  EXPECT_EQ(rows->header, (std::vector<std::string_view>{"person_id", "x", "person_id"}));
}

TEST_F(TextTable, CsvWinsOverJsonEvenWithoutRows) {
  const auto csv = write("t.csv", "person_id\n");
  const auto json = write("t.json", R"([{"person_id": "x"}])");
  const auto rows = read_text_table(csv, json);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->rows.empty());
}

// Which form is there is settled when the inputs are resolved: a CSV path given is read.
TEST_F(TextTable, AGivenCsvPathIsReadEvenWithoutAFile) {
  const auto json = write("t.json", R"([{"person_id": "x"}])");
  const auto rows = read_text_table(dir_ / "absent.csv", json);
  ASSERT_FALSE(rows.has_value());
  EXPECT_TRUE(std::holds_alternative<CsvFailure>(rows.error()));
}

// Members become texts; a document that holds no object row is no table (see
// PersonTables for the refusal's words).
TEST_F(TextTable, JsonMembersBecomeTexts) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<Rows> rows;  // none: refused
  };
  const std::vector<Case> cases = {
      {"member kinds",
       R"([{"s": "t", "n": 17, "f": 1.5, "b": true, "z": null, "a": [1, "x"], "o": {"k": 2}}])",
       Rows{{{"s", "t"},
             {"n", "17"},
             {"f", "1.5"},
             {"b", "true"},
             {"z", ""},
             {"a", "[1,\"x\"]"},
             {"o", "{\"k\":2}"}}}},
      {"non-object elements skipped", R"([1, "x", null, [], {"id": "a"}])", Rows{TextRow{{"id", "a"}}}},
      {"empty array", "[]", Rows{}},
      {"object document", R"({"id": "a"})", std::nullopt},
      {"scalar document", "42", std::nullopt},
      {"array without objects", R"([[{"id": "a"}]])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = read_text_table(std::nullopt, write("t.json", c.json));
    if (!c.rows) {
      ASSERT_FALSE(rows.has_value());
      const auto* refused = std::get_if<MissingInput>(&rows.error());
      ASSERT_NE(refused, nullptr);
      EXPECT_TRUE(refused->message.starts_with("t.json: the document is ")) << refused->message;
      continue;
    }
    ASSERT_TRUE(rows.has_value()) << render_error(rows.error());
    EXPECT_EQ(rows->rows, *c.rows);
    EXPECT_TRUE(rows->header.empty());
  }
}

// The columns a table has: every name of the CSV header, rows or not, matched exactly; every
// key of any object element of a JSON array.
TEST_F(TextTable, ColumnsAreTheHeaderNamesOrTheKeysOfAnyObject) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> csv, json;
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {"csv header",
       write("t.csv", "person_id,Death_Date\n"),
       std::nullopt,
       {"person_id", "Death_Date"},
       {"death_date", "PERSON_ID", ""}},
      {"csv header with another separator",
       write("s.csv", "person_id;death_date\na;1\n"),
       std::nullopt,
       {"person_id;death_date"},
       {"person_id", "death_date"}},
      {"json keys of some objects",
       std::nullopt,
       write("t.json", R"([{"a": 1}, 7, {"b": null}, {"a": 2}])"),
       {"a", "b"},
       {"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = read_text_table(c.csv, c.json);
    ASSERT_TRUE(table.has_value());
    for (const auto& name : c.present) EXPECT_TRUE(table->has_column(name)) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(table->has_column(name)) << name;
  }
}

TEST_F(TextTable, CsvRowsShareOneCopyOfEachHeaderName) {
  // A long name copied into every row once let a small file claim memory of its size
  // times its row count.
  const std::string name(4096, 'n');
  const auto rows = read_text_table(write("t.csv", name + ",b\n1,2\n3,4\n"), std::nullopt);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->rows.size(), 2u);
  const auto first = rows->rows[0].find(name);
  const auto second = rows->rows[1].find(name);
  ASSERT_NE(first, rows->rows[0].end());
  ASSERT_NE(second, rows->rows[1].end());
  EXPECT_EQ(first->first.data(), second->first.data());
  EXPECT_EQ(second->second, "3");
}

TEST_F(TextTable, JsonNestingIsLimitedTo128Levels) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + "1,{\"k\":null}" + std::string(depth, ']');
  };
  // Cells nested 40 levels read as their compact text.
  const auto rows =
      read_text_table(std::nullopt, write("t.json", "[{\"a\": " + nested(40) + ", \"b\": [ 2 ]}]"));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0].at("a"), nested(40));
  EXPECT_EQ(rows->rows[0].at("b"), "[2]");
  // 100,000 levels inside an object were read whole before.
  const auto deep =
      read_text_table(std::nullopt, write("t.json", "{\"a\": " + nested(100000) + "}"));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(render_error(deep.error()),
            R"(Json(Error("t.json: nesting deeper than 128 levels", line: 1, column: 134)))");
}

TEST_F(TextTable, ReportsUnreadableTables) {
  struct Case {
    const char* name;
    const char* csv;   // nullptr: no CSV file
    const char* json;  // nullptr: no JSON file
    size_t variant;    // index into PipelineError
  };
  const std::vector<Case> cases = {
      {"csv record of wrong length", "a,b\n1\n", nullptr, 1},
      {"csv not utf8", "a\n\xFF\n", nullptr, 1},
      {"json trailing text", nullptr, "[] x", 2},
      {"json malformed", nullptr, "[{\"a\": }]", 2},
      {"json empty file", nullptr, "", 2},
      // Refused by the JSON reader with another exception than a parse error.
      {"json number beyond double range", nullptr, "[{\"a\": 33e333}]", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::filesystem::path> csv, json;
    if (c.csv) csv = write("bad.csv", c.csv);
    if (c.json) json = write("bad.json", c.json);
    const auto rows = read_text_table(csv, json);
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().index(), c.variant);
  }
}

TEST_F(TextTable, JsonErrorsGiveTheFileTheShortMessageAndPosition) {
  // The library's tag and its repeated position used to lead the message.
  const auto rows = read_text_table(std::nullopt, write("t.json", R"([{"person_id": 1},,])"));
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(
      render_error(rows.error()),
      R"(Json(Error("t.json: syntax error while parsing value - unexpected ','; expected '[', )"
      R"('{', )"
      R"(or a literal", line: 1, column: 19)))");
}

TEST_F(TextTable, UnopenableFilesAreCsvOrIoErrors) {
  std::filesystem::create_directory(dir_ / "folder.csv");
  std::filesystem::create_directory(dir_ / "folder.json");
  const auto csv = read_text_table(dir_ / "folder.csv", std::nullopt);
  ASSERT_FALSE(csv.has_value());
  EXPECT_TRUE(std::holds_alternative<CsvFailure>(csv.error()));
  const auto json = read_text_table(std::nullopt, dir_ / "folder.json");
  ASSERT_FALSE(json.has_value());
  EXPECT_TRUE(std::holds_alternative<brindel::IoError>(json.error()));
}

TEST_F(TextTable, FifosAndDevicesAreRefusedAtOnce) {
  // A FIFO blocked the open until some writer came, and /dev/zero was read until memory ran
  // out. Each reader refuses them with its own I/O error.
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir_ / "zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string refusal = R"(Io(Custom { kind: InvalidInput, error: "not a regular file" }))";
  for (const auto& path : {fifo, zero}) {
    SCOPED_TRACE(path.filename().string());
    const auto csv = read_text_table(path, std::nullopt);
    ASSERT_FALSE(csv.has_value());
    EXPECT_EQ(render_error(csv.error()), "Csv(" + refusal + ")");
    const auto json = read_text_table(std::nullopt, path);
    ASSERT_FALSE(json.has_value());
    EXPECT_EQ(render_error(json.error()), refusal);
  }
}

TEST_F(TextTable, NoPathGivesNoRows) {
  const auto rows = read_text_table(std::nullopt, std::nullopt);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->rows.empty());
}

}  // namespace
}  // namespace tolvane
