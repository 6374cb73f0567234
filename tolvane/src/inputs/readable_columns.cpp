#include "tolvane/src/inputs/readable_columns.hpp"

#include <cstddef>

#include "brindel/src/utf8.hpp"

namespace tolvane {
namespace {

constexpr size_t kShownBytes = 40;

}  // namespace

bool is_missing_mark(std::string_view trimmed_value) {
  return trimmed_value == "NA" || trimmed_value == "N/A" || trimmed_value == "null" ||
         trimmed_value == "NULL";
}

void ReadableColumn::note(std::string_view trimmed_value, bool parsed) {
  if (trimmed_value.empty() || is_missing_mark(trimmed_value)) return;
  if (!present_ && !parsed) first_unparsed_ = brindel::shortened(trimmed_value, kShownBytes);
  present_ = true;
  parsed_ = parsed_ || parsed;
}

std::string ReadableColumn::refusal() const {
  return "no value of " + std::string(name_) + " reads as " + std::string(reads_as_) +
         " (first: \"" + first_unparsed_ + "\")";
}

Status check_readable_columns(std::string_view file,
                              std::initializer_list<const ReadableColumn*> columns) {
  std::string refusals;
  for (const ReadableColumn* column : columns) {
    if (!column->unread()) continue;
    refusals += refusals.empty() ? "" : "; ";
    refusals += column->refusal();
  }
  if (refusals.empty()) return {};
  return fail(MissingInput{std::string(file) + ": " + refusals});
}

}  // namespace tolvane
