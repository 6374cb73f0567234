#include "mirrock/src/json_document.hpp"

#include <gtest/gtest.h>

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

TEST(JsonDocument, ErrorsGiveTheShortMessageThenLineAndColumn) {
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"person_id": 1},,])",
       R"(syntax error while parsing value - unexpected ','; expected '[', '{', or a literal (line 1, column 19))"},
      {"[\n  {\"a\": x}\n]",
       R"(syntax error while parsing value - invalid literal; last read: '"a": x' (line 2, column 9))"},
      {"[] x",
       R"(syntax error while parsing value - invalid literal; last read: '[] x'; expected end of input (line 1, column 4))"},
      {"",
       R"(syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal (line 1, column 1))"},
      {"[{\"a\": 33e333}]",
       R"(number overflow parsing '33e333' (line 1, column 13))"},
  };
  // clang-format on
  for (const auto& [text, rendered] : cases) EXPECT_EQ(failure(text), rendered) << text;
}

TEST(JsonDocument, ANulByteIsAStrayByteNotTheEndOfTheText) {
  using namespace std::string_literals;
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"[]\0garbage"s,
       R"(syntax error while parsing value - invalid literal; last read: '[]<U+0000>'; expected end of input (line 1, column 3))"},
      {"[{\"a\": 1}]\n \0"s,
       R"(syntax error while parsing value - invalid literal; last read: '1}]<U+000A> <U+0000>'; expected end of input (line 2, column 2))"},
      {"[1,\0]"s,
       R"(syntax error while parsing value - invalid literal; last read: '1,<U+0000>' (line 1, column 4))"},
      {"\0[]"s,
       R"(syntax error while parsing value - invalid literal; last read: '<U+0000>' (line 1, column 1))"},
      // Inside a string it is the unescaped control character it always was; a quote after
      // an escaped quote still ends the string.
      {"[\"\\\"\", \"a\0\"]"s,
       R"(syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to \u0000; last read: '"a<U+0000>' (line 1, column 10))"},
  };
  // clang-format on
  for (const auto& [text, rendered] : cases) EXPECT_EQ(failure(text), rendered);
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
