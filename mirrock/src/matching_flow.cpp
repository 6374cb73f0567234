#include "mirrock/src/matching_flow.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "mirrock/src/arrow_decode.hpp"
#include "mirrock/src/csv/csv_reader.hpp"
#include "mirrock/src/json_document.hpp"

namespace mirrock {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A JSON object whose members are all booleans; anything else, a text the reader refuses
// included, gives an empty map.
std::map<std::string, bool> parse_categories(const std::optional<std::string>& text) {
  std::map<std::string, bool> categories;
  if (!text) return categories;
  const auto json = parse_json_document(*text);
  if (!json || !json->is_object()) return categories;
  for (const auto& [key, value] : json->items()) {
    if (!value.is_boolean()) return {};
    categories[key] = value.get<bool>();
  }
  return categories;
}

struct ArrowColumns {
  std::optional<size_t> person_id, is_scd, first_scd_date, first_scd_chapter, categories;
};

using Visitor = std::function<void(const ScdResult&)>;

bool visit_arrow_batch(const RecordBatch& batch, const ArrowColumns& c, ScdResult& result,
                       const Visitor& visit) {
  const ColumnView& ids = batch.column(*c.person_id);
  const ColumnView& flags = batch.column(*c.is_scd);
  if (ids.kind != ArrayKind::Utf8 || flags.kind != ArrayKind::Bool) return false;
  const size_t count = batch_row_count(batch);
  for (size_t r = 0; r < count; ++r) {
    if (!ids.is_valid(r)) continue;
    result.person_id.assign(ids.text_at(r));
    result.is_scd = flags.is_valid(r) && flags.bool_at(r);
    result.first_scd_date = date_cell(batch, c.first_scd_date, r);
    result.first_scd_chapter = text_cell(batch, c.first_scd_chapter, r);
    result.disease_categories = parse_categories(text_cell(batch, c.categories, r));
    visit(result);
  }
  return true;
}

// Header positions of the five named columns; absent when a required one is missing or
// a name occurs twice.
struct CsvColumns {
  std::optional<size_t> person_id, is_scd, first_scd_date, first_scd_chapter, categories;
};

std::optional<CsvColumns> find_csv_columns(const CsvRecord& header) {
  CsvColumns c;
  const std::array<std::pair<std::string_view, std::optional<size_t>*>, 5> names = {{
      {"person_id", &c.person_id},
      {"is_scd", &c.is_scd},
      {"first_scd_date", &c.first_scd_date},
      {"first_scd_chapter", &c.first_scd_chapter},
      {"disease_categories", &c.categories},
  }};
  for (size_t i = 0; i < header.size(); ++i) {
    for (const auto& [name, slot] : names) {
      if (header[i] != name) continue;
      if (slot->has_value()) return std::nullopt;
      *slot = i;
    }
  }
  if (!c.person_id || !c.is_scd || !c.categories) return std::nullopt;
  return c;
}

std::optional<ScdResult> parse_csv_record(const CsvRecord& record, const CsvColumns& c) {
  ScdResult result;
  result.person_id = std::string(record[*c.person_id]);
  const std::string_view flag = record[*c.is_scd];
  if (flag == "true") {
    result.is_scd = true;
  } else if (flag != "false") {
    return std::nullopt;
  }
  if (c.first_scd_date && !record[*c.first_scd_date].empty()) {
    result.first_scd_date = brindel::Date::parse(record[*c.first_scd_date]);
    if (!result.first_scd_date) return std::nullopt;
  }
  if (c.first_scd_chapter && !record[*c.first_scd_chapter].empty()) {
    result.first_scd_chapter = std::string(record[*c.first_scd_chapter]);
  }
  return result;
}

bool visit_arrow_form(const fs::path& path, const Visitor& visit) {
  auto reader = open_arrow_file(path);
  if (!reader || reader->schema().fields.empty()) return false;
  ArrowColumns columns{find_column(*reader, "person_id"), find_column(*reader, "is_scd"),
                       find_column(*reader, "first_scd_date"),
                       find_column(*reader, "first_scd_chapter"),
                       find_column(*reader, "disease_categories_json")};
  if (!columns.person_id || !columns.is_scd) return false;
  ScdResult result;
  for (size_t i = 0; i < reader->batch_count(); ++i) {
    auto batch = reader->read_batch(i);
    if (!batch || !visit_arrow_batch(*batch, columns, result, visit)) return false;
  }
  return true;
}

bool visit_csv_form(const fs::path& path, const Visitor& visit) {
  auto reader = CsvReader::open(path);
  if (!reader) return false;
  auto header = reader->header();
  if (!header) return false;
  const auto columns = find_csv_columns(**header);
  if (!columns) return false;
  CsvRecord record;
  while (true) {
    auto next = reader->next(record);
    if (!next) return false;
    if (!*next) return true;
    const auto result = parse_csv_record(record, *columns);
    if (!result) return false;
    visit(*result);
  }
}

}  // namespace

bool visit_scd_results(const fs::path& input_dir, const Visitor& visit) {
  const fs::path arrow_path = input_dir / "scd_results.arrow";
  if (entry_exists(arrow_path)) return visit_arrow_form(arrow_path, visit);
  const fs::path csv_path = input_dir / "scd_results.csv";
  if (entry_exists(csv_path)) return visit_csv_form(csv_path, visit);
  return false;
}

std::optional<std::vector<ScdResult>> read_scd_results(const fs::path& input_dir) {
  std::vector<ScdResult> results;
  if (!visit_scd_results(input_dir, [&](const ScdResult& r) { results.push_back(r); })) {
    return std::nullopt;
  }
  return results;
}

}  // namespace mirrock
