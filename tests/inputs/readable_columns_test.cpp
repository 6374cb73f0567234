#include "tolvane/src/inputs/readable_columns.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane {
namespace {

std::string repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string refusal_of(const std::string& value) {
  ReadableColumn column("c", ValueForm::Number);
  column.note(value, false);
  const auto status = check_readable_columns("f.csv", {&column});
  if (status) return "";
  const auto* error = std::get_if<MissingInput>(&status.error());
  return error == nullptr ? "" : error->message;
}

// The refused value is shown cut to 40 bytes, never inside a code point of valid text.
TEST(ReadableColumns, FirstValueIsShownCutAtACodePoint) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {repeat("x", 40), repeat("x", 40)},
      {repeat("x", 41), repeat("x", 40) + "..."},
      {"a" + repeat("\u00e9", 30), "a" + repeat("\u00e9", 19) + "..."},
      {"ab" + repeat("\u20ac", 20), "ab" + repeat("\u20ac", 12) + "..."},
      {"a" + repeat("\U0001F600", 20), "a" + repeat("\U0001F600", 9) + "..."},
      // Not UTF-8: no code point to keep whole, so the cut stays at 40 bytes.
      {repeat("\x80", 50), repeat("\x80", 40) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(refusal_of(c.value),
              "f.csv: no value of c reads as a number (first: \"" + c.shown + "\")");
  }
}

TEST(ReadableColumns, HugeOrBinaryValueRendersAsOneShortLine) {
  const std::string rendered =
      render_error(MissingInput{refusal_of("a\nb\r\x01\"" + repeat("\xff", 100000))});
  EXPECT_EQ(rendered.find('\n'), std::string::npos);
  EXPECT_EQ(rendered.find('\r'), std::string::npos);
  EXPECT_LT(rendered.size(), 300u);
}

// Blanks and the missing-value marks of other tools are no value; only their exact
// spellings are marks. A value that parses anywhere clears the column, unless a count was
// written with a comma: a comma-decimal export writes whole numbers plainly.
TEST(ReadableColumns, ColumnsWithValuesNoneParsedOrCommaNumbersAreRefused) {
  const std::string comma = "c holds numbers written with a comma (first: ";
  const std::string unread = "no value of c reads as a number (first: ";
  struct Case {
    std::vector<std::pair<std::string, bool>> notes;  // trimmed value, parsed
    std::string refusal;                              // empty: none
    ValueForm form = ValueForm::Number;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"", false}, {"NA", false}, {"N/A", false}, {"null", false}, {"NULL", false}}, ""},
      {{{"na", false}}, unread + "\"na\")"},
      {{{"Null", false}}, unread + "\"Null\")"},
      {{{"n/a", false}}, unread + "\"n/a\")"},
      // Every value with a decimal comma: the column does not read at all.
      {{{"NA", false}, {"5,0", false}, {"6,0", false}}, unread + "\"5,0\")"},
      {{{"5", true}, {"2,5", false}, {"1,200", false}}, comma + "\"2,5\")"},
      {{{"1,200", false}, {"6", true}}, comma + "\"1,200\")"},
      {{{"6", true}, {"abc", false}, {"-0,75", false}}, comma + "\"-0,75\")"},
      // Other values that do not parse stay single unusable cells.
      {{{"6", true}, {"abc", false}, {"5,", false}, {",5", false}, {"1,,2", false}}, ""},
      // Only counts are read as numbers with a decimal point.
      {{{"2015", true}, {"2,015", false}}, "", ValueForm::WholeYear},
  };
  for (const Case& c : cases) {
    ReadableColumn column("c", c.form);
    std::string trace;
    for (const auto& [value, parsed] : c.notes) {
      column.note(value, parsed);
      trace += value + "|";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(column.refused(), !c.refusal.empty());
    const auto status = check_readable_columns("f.csv", {&column});
    if (c.refusal.empty()) {
      EXPECT_TRUE(status);
      continue;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(std::get<MissingInput>(status.error()).message, "f.csv: " + c.refusal);
  }
}

TEST(ReadableColumns, CommaNumbersAreDigitsPartedByCommasOrPoints) {
  for (const char* text : {"2,5", "1,200", "-0,75", "+1,5", "1.200,50", "1,200.5", "1,2,3"}) {
    EXPECT_TRUE(is_comma_number(text)) << text;
  }
  for (const char* text : {"", "5", "2.5", "1e3", ",5", "5,", "1,,2", "1,.2", "-,5", "a,b", "1, 2",
                           "--1,5", "1,5e3", "\u0661,\u0662"}) {
    EXPECT_FALSE(is_comma_number(text)) << text;
  }
}

}  // namespace
}  // namespace tolvane
