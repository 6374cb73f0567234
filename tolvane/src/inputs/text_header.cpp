/*
 * Finds each wanted column's position in a CSV header and refuses any wanted column that the
 * header names more than once. All refusals are collected before failing, so one message lists
 * every repeated column.
 */
#include "tolvane/src/inputs/text_header.hpp"

#include <string>

#include "brindel/src/text.hpp"

namespace tolvane {
namespace {

bool names(std::string_view field, std::string_view wanted, HeaderMatch match) {
  // ASCII lowering keeps the length, so unequal sizes can never match, and the check skips
  // lowering for most fields. Under AnyAsciiCase the field is lowered but wanted is not, so only a
  // lowercase wanted name can match.
  if (field.size() != wanted.size()) return false;
  return match == HeaderMatch::Exact ? field == wanted : brindel::ascii_lower(field) == wanted;
}

// "2 and 5", "2, 5 and 7".
std::string listed(const std::vector<size_t>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Example: fields {1, 4, 6} list as "2, 5 and 7", counted from 1.
    if (i > 0) out += i + 1 == fields.size() ? " and " : ", ";
    out += std::to_string(fields[i] + 1);
  }
  return out;
}

}  // namespace

Result<std::vector<std::optional<size_t>>> find_header_columns(
    std::string_view file, std::span<const std::string_view> header,
    std::span<const std::string_view> wanted, HeaderMatch match) {
  std::vector<std::optional<size_t>> found;
  std::string refusals;
  for (const std::string_view column : wanted) {
    std::vector<size_t> fields;
    for (size_t i = 0; i < header.size(); ++i) {
      if (names(header[i], column, match)) fields.push_back(i);
    }
    // A repeated column still records its first field here, but the whole result is then refused
    // below.
    found.push_back(fields.empty() ? std::nullopt : std::optional(fields.front()));
    if (fields.size() < 2) continue;
    refusals += refusals.empty() ? "" : "; ";
    refusals +=
        "the header has " + std::string(column) + " more than once (fields " + listed(fields) + ")";
  }
  if (!refusals.empty()) return fail(MissingInput{std::string(file) + ": " + refusals});
  return found;
}

}  // namespace tolvane
