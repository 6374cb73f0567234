/*
 * Reads the SCD results of an input directory in either of two forms and hands each row to a
 * visitor as an ScdResult. The Arrow file is used whenever an entry by its name exists, even if it
 * then fails; only without it is the CSV file tried. Arrow rows arrive through the kArrowColumns
 * table as ArrowRow and are copied into one reused ScdResult, whose contents change with the next
 * row; CSV rows are built fresh per record. read_scd_results keeps a copy of every visited row.
 */
#include "mirrock/src/matching_flow.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "mirrock/src/arrow_columns.hpp"
#include "mirrock/src/csv/csv_reader.hpp"
#include "mirrock/src/json_document.hpp"

namespace mirrock {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // The error_code overload makes an inaccessible path count as absent instead of throwing.
  return fs::exists(path, ec);
}

// A JSON object whose members are all booleans; anything else, a text the reader refuses
// included, gives an empty map.
std::map<std::string, bool> parse_categories(std::optional<std::string_view> text) {
  std::map<std::string, bool> categories;
  if (!text) return categories;
  const auto json = parse_json_document(*text);
  if (!json || !json->is_object()) return categories;
  for (const auto& [key, value] : json->items()) {
    // One non-boolean member empties the whole map: {"a":true,"b":1} gives no entries, not a:true.
    if (!value.is_boolean()) return {};
    categories[key] = value.get<bool>();
  }
  return categories;
}

// One row of scd_results.arrow: a null person_id skips the row and a null is_scd is false.
// The chapter and the categories reach no result, so their kinds are not checked.
struct ArrowRow {
  std::string_view person_id;
  bool is_scd = false;
  std::optional<brindel::Date> first_scd_date;
  std::optional<std::string_view> first_scd_chapter;
  std::optional<std::string_view> disease_categories_json;
};
constexpr std::tuple kArrowColumns{
    ArrowColumn{"person_id", Accepts::Text, &ArrowRow::person_id, Need::Key},
    ArrowColumn{"is_scd", Accepts::Bool, &ArrowRow::is_scd, Need::Value},
    ArrowColumn{"first_scd_date", Accepts::Date, &ArrowRow::first_scd_date, Need::Optional},
    ArrowColumn{"first_scd_chapter", Accepts::Text, &ArrowRow::first_scd_chapter, Need::Unused},
    ArrowColumn{"disease_categories_json", Accepts::Text, &ArrowRow::disease_categories_json,
                Need::Unused},
};

using Visitor = std::function<void(const ScdResult&)>;
using Visited = brindel::expected<void, UnusableInput>;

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
  // Each header cell is compared with all five names; a second occurrence of any of them, optional
  // or required, refuses the header.
  for (size_t i = 0; i < header.size(); ++i) {
    for (const auto& [name, slot] : names) {
      if (header[i] != name) continue;
      if (slot->has_value()) return std::nullopt;
      *slot = i;
    }
  }
  // first_scd_date and first_scd_chapter may be missing; the other three names must be present.
  if (!c.person_id || !c.is_scd || !c.categories) return std::nullopt;
  return c;
}

std::optional<ScdResult> parse_csv_record(const CsvRecord& record, const CsvColumns& c) {
  ScdResult result;
  result.person_id = std::string(record[*c.person_id]);
  const std::string_view flag = record[*c.is_scd];
  // Only the exact texts true and false are accepted; any other flag, an empty one included,
  // rejects the record and with it the whole file.
  if (flag == "true") {
    result.is_scd = true;
  } else if (flag != "false") {
    return std::nullopt;
  }
  // An empty date cell leaves the date unset; a nonempty one that brindel::Date::parse refuses
  // rejects the record.
  if (c.first_scd_date && !record[*c.first_scd_date].empty()) {
    result.first_scd_date = brindel::Date::parse(record[*c.first_scd_date]);
    if (!result.first_scd_date) return std::nullopt;
  }
  if (c.first_scd_chapter && !record[*c.first_scd_chapter].empty()) {
    result.first_scd_chapter = std::string(record[*c.first_scd_chapter]);
  }
  return result;
}

Visited visit_arrow_form(const fs::path& path, const Visitor& visit) {
  const auto reader = open_arrow_file(path);
  if (!reader) return brindel::fail(UnusableInput{});
  ScdResult result;  // reused, so its texts keep their storage between rows
  const auto visit_row = [&](const ArrowRow& row) {
    result.person_id.assign(row.person_id);
    result.is_scd = row.is_scd;
    result.first_scd_date = row.first_scd_date;
    result.first_scd_chapter = row.first_scd_chapter;
    // Parsed per row from the cell's JSON text; an absent or malformed cell gives an empty map.
    result.disease_categories = parse_categories(row.disease_categories_json);
    visit(result);
  };
  auto read = read_columns<ArrowRow>(*reader, kArrowColumns, visit_row);
  // A failure from read_columns is turned into UnusableInput through from(); a file that does not
  // open gives a default UnusableInput.
  if (!read) return brindel::fail(UnusableInput::from(std::move(read.error())));
  return {};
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
    // next yields an error on a read failure and false at the end of input; rows visited before a
    // later failure have already reached the visitor.
    if (!*next) return true;
    const auto result = parse_csv_record(record, *columns);
    if (!result) return false;
    visit(*result);
  }
}

}  // namespace

Visited visit_scd_results(const fs::path& input_dir, const Visitor& visit) {
  const fs::path arrow_path = input_dir / kScdResultsFile;
  // The Arrow entry's existence decides the form: an Arrow file that is present but unusable
  // returns its own failure and the CSV is not tried.
  if (entry_exists(arrow_path)) return visit_arrow_form(arrow_path, visit);
  const fs::path csv_path = input_dir / kScdResultsCsvFile;
  // A missing CSV file and any CSV failure both give a default UnusableInput without detail.
  if (entry_exists(csv_path) && visit_csv_form(csv_path, visit)) return {};
  return brindel::fail(UnusableInput{});
}

brindel::expected<std::vector<ScdResult>, UnusableInput> read_scd_results(
    const fs::path& input_dir) {
  std::vector<ScdResult> results;
  // Each row is copied, since visit_arrow_form passes the same ScdResult for every row.
  auto read = visit_scd_results(input_dir, [&](const ScdResult& r) { results.push_back(r); });
  if (!read) return brindel::fail(std::move(read.error()));
  return results;
}

}  // namespace mirrock
