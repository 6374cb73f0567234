/*
 * Reads a small table from CSV or from a JSON array of objects into rows keyed by column name.
 * Each row's names view into the table's own set of names, so every name is interned through the
 * table before a row uses it. The CSV path takes its names from the header, and the JSON path
 * takes them from the keys of each object element.
 */
#include "tolvane/src/inputs/text_table.hpp"

#include <string>
#include <variant>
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
  std::vector<std::string_view>& names = table.header;
  // Interned so that row keys view into names_, whose set nodes stay in place as more names are
  // added.
  for (size_t i = 0; i < (*header)->size(); ++i) names.push_back(table.intern((**header)[i]));
  mirrock::CsvRecord record;
  while (true) {
    auto next = reader->next(record);
    if (!next) return fail(next.error());
    // End of file returns the rows read so far.
    if (!*next) return table;
    TextRow& row = table.rows.emplace_back();
    for (size_t i = 0; i < names.size(); ++i) {
      // A short record gives empty text for its missing columns, and fields past the header are
      // ignored. A repeated header name writes the same key twice, so its last column wins.
      row[names[i]] = i < record.size() ? std::string(record[i]) : std::string();
    }
  }
}

std::string member_text(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  // Non-string values become compact JSON, for example 3 becomes "3" and true becomes "true".
  return value.dump();
}

// What a JSON document is, for a refusal that expected an array of objects.
std::string_view document_kind(const nlohmann::json& document) {
  switch (document.type()) {
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::array:
      return "an array without objects";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::null:
      return "null";
    default:
      return "a number";
  }
}

Result<TextTable> read_json_table(const fs::path& path) {
  const std::string file = path.filename().string();
  auto document = read_json_document(path);
  if (!document) {
    // Only JSON errors that are not I/O errors get the file name put in front of their message.
    if (auto* json = std::get_if<JsonError>(&document.error()); json != nullptr && !json->io) {
      json->message.insert(0, file + ": ");
    }
    return fail(std::move(document.error()));
  }
  TextTable table;
  if (document->is_array()) {
    for (const auto& element : *document) {
      // Elements that are not objects are skipped silently.
      if (!element.is_object()) continue;
      TextRow& row = table.rows.emplace_back();
      for (const auto& [key, value] : element.items()) row[table.intern(key)] = member_text(value);
    }
  }
  // An empty array is an empty table.
  if (table.rows.empty() && !(document->is_array() && document->empty())) {
    return fail(MissingInput{file + ": the document is " + std::string(document_kind(*document)) +
                             ", expected an array of objects (one per row)"});
  }
  return table;
}

}  // namespace

Result<TextTable> read_text_table(const std::optional<fs::path>& csv_path,
                                  const std::optional<fs::path>& json_path) {
  // A CSV path wins even when a JSON path is also given.
  if (csv_path) return read_csv_table(*csv_path);
  if (json_path) return read_json_table(*json_path);
  return TextTable{};
}

}  // namespace tolvane
