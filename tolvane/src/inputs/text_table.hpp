#pragma once
// Small person tables given either as CSV or as a JSON array of objects.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// Column name -> value text.
using TextRow = std::map<std::string, std::string, std::less<>>;

// The CSV file when a path is given and something exists there (the JSON file is then not
// looked at), else the JSON file likewise, else no rows. CSV: every header column of every
// record, a repeated header name keeping its last column. JSON: each object element of a
// top-level array, null members as empty text, strings as their content, other values as
// compact JSON; any other document gives no rows.
Result<std::vector<TextRow>> read_text_table(const std::optional<std::filesystem::path>& csv_path,
                                             const std::optional<std::filesystem::path>& json_path);

}  // namespace tolvane
