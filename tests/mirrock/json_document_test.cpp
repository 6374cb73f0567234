#include "mirrock/src/json_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace mirrock {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The failure of a text that does not parse: the message, then where the reader stopped.
std::string failure(const std::string& text) {
  const auto parsed = parse_json_document(text);
  if (parsed) return "parsed";
  const JsonParseError& error = parsed.error();
  return error.message + " (line " + std::to_string(error.line.value_or(0)) + ", column " +
         std::to_string(error.column.value_or(0)) + ")";
}

// What the library itself says of a text it refuses: its whole exception text.
std::string library_says(const std::string& text) {
  try {
    [[maybe_unused]] const nlohmann::json value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return error.what();
  }
  return "parsed";
}

struct Refused {
  std::string text;
  uint64_t line, column;
};

// The message is the library's own words for the text, without the tag and the position it
// puts in front of them; line and column are where the reader stopped.
TEST(JsonDocument, ErrorsGiveTheLibrarysShortMessageThenLineAndColumn) {
  const Refused cases[] = {
      {R"([{"person_id": 1},,])", 1, 19}, {"[\n  {\"a\": x}\n]", 2, 9}, {"[] x", 1, 4}, {"", 1, 1},
      {"[{\"a\": 33e333}]", 1, 13},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json_document(c.text);
    ASSERT_FALSE(parsed);
    const JsonParseError& error = parsed.error();
    EXPECT_FALSE(error.message.empty());
    EXPECT_FALSE(error.message.starts_with("[json.exception") ||
                 error.message.starts_with("parse error"))
        << error.message;
    EXPECT_TRUE(library_says(c.text).ends_with(" " + error.message)) << error.message;
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
  }
}

// Outside a string a NUL byte is refused where it stands, as the library refuses any stray
// control byte there (shown as the NUL it is); the library alone would end the text at it.
// Inside a string it is the unescaped control character the library always refused.
TEST(JsonDocument, ANulByteIsAStrayByteNotTheEndOfTheText) {
  using namespace std::string_literals;
  const Refused stray[] = {
      {"[]\0garbage"s, 1, 3},
      {"[{\"a\": 1}]\n \0"s, 2, 2},
      {"[1,\0]"s, 1, 4},
      {"\0[]"s, 1, 1},
      // A quote after an escaped quote still ends the string.
      {"[\"\\\"\", 1, \"\\\\\"]\0"s, 1, 16},
  };
  for (const Refused& c : stray) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_json_document(c.text);
    ASSERT_FALSE(parsed);
    std::string control = c.text;
    std::ranges::replace(control, '\0', '\x01');
    std::string said = library_says(control);
    for (auto at = said.find("<U+0001>"); at != said.npos; at = said.find("<U+0001>", at)) {
      said.replace(at, 8, "<U+0000>");
    }
    EXPECT_TRUE(said.ends_with(" " + parsed.error().message)) << parsed.error().message;
    EXPECT_EQ(parsed.error().line, c.line);
    EXPECT_EQ(parsed.error().column, c.column);
  }

  const std::string in_string = "[\"\\\"\", \"a\0\"]"s;
  const auto parsed = parse_json_document(in_string);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(library_says(in_string).ends_with(" " + parsed.error().message))
      << parsed.error().message;
  EXPECT_EQ(parsed.error().column, 10u);
}

TEST(JsonDocument, NestingDeeperThan128LevelsIsRefusedWhereItStarts) {
  EXPECT_TRUE(parse_json_document(nested(128)));
  EXPECT_TRUE(parse_json_document(R"([{"a": )" + nested(125, R"({"k": 1})") + "}]"));
  // Arrays and objects count alike; the 129th opening bracket is the 134th byte.
  EXPECT_EQ(failure(R"([{"a": )" + nested(127) + "}]"),
            R"(nesting deeper than 128 levels (line 1, column 134))");
  // Brackets inside strings do not nest, and the line is counted.
  EXPECT_EQ(failure("[\"[[{\\\"\",\n" + nested(200)),
            R"(nesting deeper than 128 levels (line 2, column 128))");
  // A syntax error before the depth is reached is reported first.
  EXPECT_TRUE(failure("[1 2" + nested(200)).starts_with("syntax error"));
}

TEST(JsonDocument, ValuesAreThoseOfTheLibrarysOwnParse) {
  const std::string text =
      R"([{"b": [1, -2, 3.5, 18446744073709551615], "a": {"x": null}, "a": true}, "s", false])";
  const auto parsed = parse_json_document(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, nlohmann::json::parse(text));
}

}  // namespace
}  // namespace mirrock
