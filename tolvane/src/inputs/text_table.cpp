#include "tolvane/src/inputs/text_table.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "mirrock/src/csv/csv_reader.hpp"
#include "tolvane/src/core/json_document.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

Result<TextTable> read_csv_table(const fs::path& path) {
  auto reader = mirrock::CsvReader::open(path);
  if (!reader) return fail(reader.error());
  auto header = reader->header();
  if (!header) return fail(header.error());
  TextTable table;
  std::vector<std::string_view> names;
  for (size_t i = 0; i < (*header)->size(); ++i) names.push_back(table.intern((**header)[i]));
  mirrock::CsvRecord record;
  while (true) {
    auto next = reader->next(record);
    if (!next) return fail(next.error());
    if (!*next) return table;
    TextRow& row = table.rows.emplace_back();
    for (size_t i = 0; i < names.size(); ++i) {
      row[names[i]] = i < record.size() ? std::string(record[i]) : std::string();
    }
  }
}

std::string member_text(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

Result<TextTable> read_json_table(const fs::path& path) {
  auto document = read_json_document(path);
  if (!document) return fail(std::move(document.error()));
  TextTable table;
  if (!document->is_array()) return table;
  for (const auto& element : *document) {
    if (!element.is_object()) continue;
    TextRow& row = table.rows.emplace_back();
    for (const auto& [key, value] : element.items()) row[table.intern(key)] = member_text(value);
  }
  return table;
}

}  // namespace

Result<TextTable> read_text_table(const std::optional<fs::path>& csv_path,
                                  const std::optional<fs::path>& json_path) {
  if (csv_path) return read_csv_table(*csv_path);
  if (json_path) return read_json_table(*json_path);
  return TextTable{};
}

}  // namespace tolvane
