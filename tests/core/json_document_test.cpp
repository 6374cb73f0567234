#include "tolvane/src/core/json_document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The failure of a text that does not parse, rendered as the failure line shows it.
std::string failure(const std::string& text) {
  const auto parsed = parse_json_document(text);
  return parsed ? "parsed" : render_error(parsed.error());
}

TEST(JsonDocument, ErrorsGiveTheShortMessageThenLineAndColumn) {
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"person_id": 1},,])",
       R"(Json(Error("syntax error while parsing value - unexpected ','; expected '[', '{', or a literal", line: 1, column: 19)))"},
      {"[\n  {\"a\": x}\n]",
       R"(Json(Error("syntax error while parsing value - invalid literal; last read: '\"a\": x'", line: 2, column: 9)))"},
      {"[] x",
       R"(Json(Error("syntax error while parsing value - invalid literal; last read: '[] x'; expected end of input", line: 1, column: 4)))"},
      {"",
       R"(Json(Error("syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal", line: 1, column: 1)))"},
      {"[{\"a\": 33e333}]",
       R"(Json(Error("number overflow parsing '33e333'", line: 1, column: 13)))"},
  };
  // clang-format on
  for (const auto& [text, rendered] : cases) EXPECT_EQ(failure(text), rendered) << text;
}

TEST(JsonDocument, ANulByteIsAStrayByteNotTheEndOfTheText) {
  using namespace std::string_literals;
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"[]\0garbage"s,
       R"(Json(Error("syntax error while parsing value - invalid literal; last read: '[]<U+0000>'; expected end of input", line: 1, column: 3)))"},
      {"[{\"a\": 1}]\n \0"s,
       R"(Json(Error("syntax error while parsing value - invalid literal; last read: '1}]<U+000A> <U+0000>'; expected end of input", line: 2, column: 2)))"},
      {"[1,\0]"s,
       R"(Json(Error("syntax error while parsing value - invalid literal; last read: '1,<U+0000>'", line: 1, column: 4)))"},
      {"\0[]"s,
       R"(Json(Error("syntax error while parsing value - invalid literal; last read: '<U+0000>'", line: 1, column: 1)))"},
      // Inside a string it is the unescaped control character it always was; a quote after
      // an escaped quote still ends the string.
      {"[\"\\\"\", \"a\0\"]"s,
       R"(Json(Error("syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'", line: 1, column: 10)))"},
  };
  // clang-format on
  for (const auto& [text, rendered] : cases) EXPECT_EQ(failure(text), rendered);
}

TEST(JsonDocument, NestingDeeperThan128LevelsIsRefusedWhereItStarts) {
  EXPECT_TRUE(parse_json_document(nested(128)));
  EXPECT_TRUE(parse_json_document(R"([{"a": )" + nested(125, R"({"k": 1})") + "}]"));
  // Arrays and objects count alike; the 129th opening bracket is the 134th byte.
  EXPECT_EQ(failure(R"([{"a": )" + nested(127) + "}]"),
            R"(Json(Error("nesting deeper than 128 levels", line: 1, column: 134)))");
  // Brackets inside strings do not nest, and the line is counted.
  EXPECT_EQ(failure("[\"[[{\\\"\",\n" + nested(200)),
            R"(Json(Error("nesting deeper than 128 levels", line: 2, column: 128)))");
  // A syntax error before the depth is reached is reported first.
  EXPECT_EQ(failure("[1 2" + nested(200)).find("syntax error"), 12u);
}

TEST(JsonDocument, ValuesAreThoseOfTheLibrarysOwnParse) {
  const std::string text =
      R"([{"b": [1, -2, 3.5, 18446744073709551615], "a": {"x": null}, "a": true}, "s", false])";
  const auto parsed = parse_json_document(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, nlohmann::json::parse(text));
}

class JsonFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tolvane_json_document_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(JsonFile, OpenFailuresAreIoAndParseFailuresJson) {
  std::ofstream(dir_ / "t.json") << "[{\"a\": 1}]";
  const auto read = read_json_document(dir_ / "t.json");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0]["a"], 1);

  std::ofstream(dir_ / "bad.json") << "[1,";
  const auto bad = read_json_document(dir_ / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(std::holds_alternative<JsonError>(bad.error()));

  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.json");
  for (const char* name : {"fifo.json", "zero.json"}) {
    const auto other = read_json_document(dir_ / name);
    ASSERT_FALSE(other);
    EXPECT_EQ(render_error(other.error()),
              R"(Io(Custom { kind: InvalidInput, error: "not a regular file" }))");
  }
  const auto folder = read_json_document(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(std::get<brindel::IoError>(folder.error()).os_code, EISDIR);
}

}  // namespace
}  // namespace tolvane
