#pragma once
// Whether each value column of a text input reads in the form the tool reads. A column
// whose values are there but not one of which parses (a year written 2006.0, a number with a
// decimal comma, a date with a time of day) was written by another tool, not dirtied cell by
// cell: reading it as empty would be a wrong result reported as success. So is a count
// column holding a number written with a comma, even among numbers that parse: a
// comma-decimal export writes whole numbers plainly and only fractions with a comma.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// The form a column's values are read in.
enum class ValueForm : uint8_t { Number, WholeYear, Date };

// True for the marks other tools write for a missing value: NA, N/A, null and NULL.
bool is_missing_mark(std::string_view trimmed_value);

// Digits with a comma between them, as a comma-decimal locale or a thousands separator writes
// a number: "2,5", "1,200", "-0,75", "1.200,50", "1,200.5".
bool is_comma_number(std::string_view trimmed_value);

// The values one column gave in the rows with an id.
class ReadableColumn {
 public:
  ReadableColumn(std::string_view name, ValueForm form) : name_(name), form_(form) {}

  // A trimmed value and whether it parsed; a blank value or a missing mark is no value.
  void note(std::string_view trimmed_value, bool parsed);
  // Values were there and not one parsed, or a number was written with a comma.
  bool refused() const { return (present_ && !parsed_) || !first_comma_.empty(); }
  // "no value of {name} reads as {form} (first: "{value}")", or else "{name} holds numbers
  // written with a comma (first: "{value}")"; the value shortened to a few dozen bytes so
  // that no cell makes a long line.
  std::string refusal() const;

 private:
  // A value given that did not parse (most values parse: this is the rare path).
  void note_unparsed(std::string_view trimmed_value);

  std::string_view name_;
  ValueForm form_;
  bool present_ = false;
  bool parsed_ = false;
  std::string first_unparsed_;
  std::string first_comma_;
};

// MissingInput "{file}: " and the refusal of every refused column, in the order given, joined
// by "; "; success when no column is refused.
Status check_readable_columns(std::string_view file,
                              std::initializer_list<const ReadableColumn*> columns);

}  // namespace tolvane
