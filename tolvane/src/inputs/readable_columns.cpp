/*
 * Tracks whether a text column's values read in the form the tool expects, and builds the refusal
 * text when they do not. Each note updates whether any value was present and whether any parsed.
 * Only the rare unparsed values are inspected further, to keep the first shown value and any
 * number written with a comma.
 */
#include "tolvane/src/inputs/readable_columns.hpp"

#include <cstddef>

#include "brindel/src/utf8.hpp"

namespace tolvane {
namespace {

constexpr size_t kShownBytes = 40;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view form_name(ValueForm form) {
  switch (form) {
    case ValueForm::Number:
      return "a number";
    case ValueForm::WholeYear:
      return "a whole year";
    case ValueForm::Date:
      return "a date (yyyy-mm-dd)";
  }
  return "";
}

}  // namespace

bool is_missing_mark(std::string_view trimmed_value) {
  return trimmed_value == "NA" || trimmed_value == "N/A" || trimmed_value == "null" ||
         trimmed_value == "NULL";
}

bool is_comma_number(std::string_view text) {
  // One leading sign is dropped before the digit runs are checked.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // Runs of digits, each pair of runs parted by one comma or point, at least one a comma.
  bool comma = false;
  bool after_digit = false;
  for (const char c : text) {
    if (is_digit(c)) {
      after_digit = true;
    } else if ((c == ',' || c == '.') && after_digit) {
      comma = comma || c == ',';
      after_digit = false;
    } else {
      return false;
    }
  }
  // Examples: "1,200" is true; "1.5" has no comma and is false; "1," ends on a separator and ",5"
  // starts with one, so both are false.
  return comma && after_digit;
}

void ReadableColumn::note(std::string_view trimmed_value, bool parsed) {
  // Blank values and missing marks leave both flags unchanged, so a column of only NA is never
  // present and never refused.
  if (trimmed_value.empty() || is_missing_mark(trimmed_value)) return;
  if (!parsed) note_unparsed(trimmed_value);
  present_ = true;
  parsed_ = parsed_ || parsed;
}

void ReadableColumn::note_unparsed(std::string_view trimmed_value) {
  // present_ is still false only when this is the first non-blank value. An all-unparsed column is
  // the only case where first_unparsed_ is shown, and there the first value failed, so it is set.
  if (!present_) first_unparsed_ = brindel::shortened(trimmed_value, kShownBytes);
  // Only Number columns are checked for commas, and only the first such value is kept.
  if (form_ == ValueForm::Number && first_comma_.empty() && is_comma_number(trimmed_value)) {
    first_comma_ = brindel::shortened(trimmed_value, kShownBytes);
  }
}

std::string ReadableColumn::refusal() const {
  // When a column is both all-unparsed and holds a comma number, only the all-unparsed message is
  // given.
  if (present_ && !parsed_) {
    return "no value of " + std::string(name_) + " reads as " + std::string(form_name(form_)) +
           " (first: \"" + first_unparsed_ + "\")";
  }
  return std::string(name_) + " holds numbers written with a comma (first: \"" +
         first_comma_ + "\")";
}

Status check_readable_columns(std::string_view file,
                              std::initializer_list<const ReadableColumn*> columns) {
  std::string refusals;
  // Every column is checked before failing, so a single message lists every refused column.
  for (const ReadableColumn* column : columns) {
    if (!column->refused()) continue;
    refusals += refusals.empty() ? "" : "; ";
    refusals += column->refusal();
  }
  if (refusals.empty()) return {};
  return fail(MissingInput{std::string(file) + ": " + refusals});
}

}  // namespace tolvane
