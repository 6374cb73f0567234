/*
 * Name tests compare ASCII lower-cased text against fixed lists. Identifier names must match a
 * whole name, while count tokens may occur anywhere in it once every "discount" has been cut out.
 * Table files are picked by extension, display names come from a path's last component, and cells
 * are tested as trimmed numbers against the minimum cell count.
 */
#include "tolvane/src/output/disclosure_rules.hpp"

#include <algorithm>
#include <array>

#include "brindel/src/number_text.hpp"
#include "brindel/src/text.hpp"
#include "brindel/src/utf8.hpp"

namespace tolvane {
namespace {

constexpr std::array<std::string_view, 10> kIdentifierColumns = {
    "case_id",   "pair_id",   "person_id",  "mother_id",   "father_id",
    "spouse_id", "family_id", "control_id", "analysis_id", "cohabiting_partner_id",
};

constexpr std::array<std::string_view, 26> kCountTokens = {
    "count",        "counts",     "persons",     "person_years",  "pairs",           "cases",
    "controls",     "records",    "rows",        "events",        "episodes",        "dispenses",
    "contacts",     "services",   "deaths",      "emigrations",   "matched",         "unmatched",
    "total_people", "total_rows", "total_cases", "matched_cases", "unmatched_cases", "n_rows",
    "n_people",     "n_positive",
};

// Cuts out each occurrence left to right. For example, "discount_count" becomes "_count", which
// still holds "count", and "discount_rate" becomes "_rate", which holds no token.
std::string without_discount(std::string_view name) {
  static constexpr std::string_view kDiscount = "discount";
  std::string out;
  for (std::size_t at = name.find(kDiscount); at != std::string_view::npos;
       at = name.find(kDiscount)) {
    out += name.substr(0, at);
    name.remove_prefix(at + kDiscount.size());
  }
  out += name;
  return out;
}

using brindel::utf8_lossy;

}  // namespace

bool is_identifier_column(std::string_view name) {
  const std::string lower = brindel::ascii_lower(name);
  return std::ranges::find(kIdentifierColumns, lower) != kIdentifierColumns.end();
}

bool is_count_column(std::string_view name) {
  const std::string lower = brindel::ascii_lower(name);
  const std::string tested = without_discount(lower);
  // A substring test: "n_rows" matches through "rows" or "n_rows", wherever the token sits.
  const bool has_token = std::ranges::any_of(kCountTokens, [&](std::string_view token) {
    return tested.find(token) != std::string::npos;
  });
  // The check uses the full lower-cased name, so "N" is a count column but "n_x" is not.
  return has_token || lower == "n";
}

bool is_table_file(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so ".csv" alone is not a table file.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!brindel::is_valid_utf8(extension)) return false;
  const std::string lower = brindel::ascii_lower(extension);
  return lower == "csv" || lower == "json";
}

std::string file_name_or_unknown(const std::filesystem::path& path) {
  // The last component: trailing separators and "." components do not end a name.
  std::string name;
  // The last non-empty component that is not "." wins. For "out/./", the components are "out", "."
  // and "", which gives "out".
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty() && part != ".") name = part.native();
  }
  if (name.empty() || name == "..") return "unknown";
  return utf8_lossy(name);
}

std::string masking_text(uint64_t min_cell) {
  std::string text = "<";
  text += std::to_string(min_cell);
  return text;
}

// With min_cell 5, "3" and " 4.5 " are masked, while "0", "5", "-2" and "abc" are not. With
// min_cell 0, nothing is masked.
bool masks_cell(std::string_view text, uint64_t min_cell) {
  const std::string_view trimmed = brindel::trim(text);
  if (trimmed.empty()) return false;
  const auto value = brindel::parse_f64(trimmed);
  if (!value) return false;
  return *value > 0.0 && *value < static_cast<double>(min_cell);
}

}  // namespace tolvane
