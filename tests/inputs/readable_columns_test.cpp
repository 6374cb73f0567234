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
  ReadableColumn column("c", kReadsAsNumber);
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
// spellings are marks. A value that parses anywhere clears the column.
TEST(ReadableColumns, OnlyColumnsWithValuesAndNoneParsedAreUnread) {
  struct Case {
    std::vector<std::pair<std::string, bool>> notes;  // trimmed value, parsed
    bool unread;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{{"", false}, {"NA", false}, {"N/A", false}, {"null", false}, {"NULL", false}}, false},
      {{{"na", false}}, true},
      {{{"Null", false}}, true},
      {{{"n/a", false}}, true},
      {{{"NA", false}, {"5,0", false}, {"6,0", false}}, true},
      {{{"5,0", false}, {"6", true}}, false},
  };
  for (const Case& c : cases) {
    ReadableColumn column("c", kReadsAsNumber);
    std::string trace;
    for (const auto& [value, parsed] : c.notes) {
      column.note(value, parsed);
      trace += value + "|";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(column.unread(), c.unread);
    EXPECT_EQ(check_readable_columns("f.csv", {&column}).has_value(), !c.unread);
  }
}

}  // namespace
}  // namespace tolvane
