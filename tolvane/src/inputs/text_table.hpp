#pragma once
// Small person tables given either as CSV or as a JSON array of objects.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// Column name -> value text; the names view into the names of the table holding the row.
using TextRow = std::map<std::string_view, std::string, std::less<>>;

// The rows share one copy of each column name: a long header costs its bytes once, not once
// per row. Move-only, since the rows view into this table's own names.
class TextTable {
 public:
  TextTable() = default;
  TextTable(TextTable&&) noexcept = default;
  TextTable& operator=(TextTable&&) noexcept = default;
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // The name as held by this table, valid as long as the table.
  std::string_view intern(std::string_view name) {
    auto it = names_.find(name);
    if (it == names_.end()) it = names_.emplace(name).first;
    return *it;
  }

  // A name of the CSV header, or a key of some object element of the JSON array.
  bool has_column(std::string_view name) const { return names_.contains(name); }

  // The CSV header's names in order, repeats kept; empty for JSON.
  std::vector<std::string_view> header;
  std::vector<TextRow> rows;

 private:
  std::set<std::string, std::less<>> names_;
};

// The CSV file when its path is given (the JSON file is then not looked at), else the JSON
// file when its path is given, else no rows. CSV: every header column of every
// record, a repeated header name keeping its last column. JSON: each object element of a
// top-level array, null members as empty text, strings as their content, other values as
// compact JSON. A JSON document that is not an array, or an array with elements none of
// which is an object (a table written by columns, or one row of JSON Lines), holds no table
// of rows: MissingInput "{file name}: the document is {what}, expected an array of objects
// (one per row)". A JSON error's message starts with "{file name}: ".
Result<TextTable> read_text_table(const std::optional<std::filesystem::path>& csv_path,
                                  const std::optional<std::filesystem::path>& json_path);

}  // namespace tolvane
