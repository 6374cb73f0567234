#pragma once
// Whether each value column of a text input reads in the form the tool reads. A column
// whose values are there but not one of which parses (a year written 2006.0, a number with a
// decimal comma, a date with a time of day) was written by another tool, not dirtied cell by
// cell: reading it as empty would be a wrong result reported as success.
#include <initializer_list>
#include <string>
#include <string_view>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// What a column's values read as, as a refusal names it.
inline constexpr std::string_view kReadsAsNumber = "a number";
inline constexpr std::string_view kReadsAsYear = "a whole year";
inline constexpr std::string_view kReadsAsDate = "a date (yyyy-mm-dd)";

// True for the marks other tools write for a missing value: NA, N/A, null and NULL.
bool is_missing_mark(std::string_view trimmed_value);

// The values one column gave in the rows with an id.
class ReadableColumn {
 public:
  ReadableColumn(std::string_view name, std::string_view reads_as)
      : name_(name), reads_as_(reads_as) {}

  // A trimmed value and whether it parsed; a blank value or a missing mark is no value.
  void note(std::string_view trimmed_value, bool parsed);
  // Values were there and not one parsed.
  bool unread() const { return present_ && !parsed_; }
  // "no value of {name} reads as {reads_as} (first: "{value}")", the first value shortened
  // to a few dozen bytes so that no cell makes a long line.
  std::string refusal() const;

 private:
  std::string_view name_;
  std::string_view reads_as_;
  bool present_ = false;
  bool parsed_ = false;
  std::string first_unparsed_;
};

// MissingInput "{file}: " and the refusal of every unread column, in the order given, joined
// by "; "; success when no column is unread.
Status check_readable_columns(std::string_view file,
                              std::initializer_list<const ReadableColumn*> columns);

}  // namespace tolvane
