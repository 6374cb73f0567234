/*
 * Reads the primary care CSV and adds each row's contacts and services to the person-year cost
 * map. The header is matched once to find the columns. Rows are then streamed through one reused
 * record, skipping blank ids and years that do not parse, while three ReadableColumn trackers note
 * the form of every value. After the last row, the trackers decide whether the whole file is
 * refused.
 */
#include "tolvane/src/inputs/primary_care_usage.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/number_text.hpp"
#include "brindel/src/text.hpp"
#include "mirrock/src/csv/csv_reader.hpp"
#include "tolvane/src/inputs/input_files.hpp"
#include "tolvane/src/inputs/readable_columns.hpp"
#include "tolvane/src/inputs/text_header.hpp"

namespace tolvane {
namespace {

struct Columns {
  std::optional<size_t> person_id, year, contacts, services;
};

// The order here fixes the indices at[0] to at[3] that find_columns reads back into Columns.
constexpr std::string_view kWanted[] = {"person_id", "year", "contacts", "services"};

Result<Columns> find_columns(const mirrock::CsvRecord& header) {
  std::vector<std::string_view> fields;
  fields.reserve(header.size());
  for (size_t i = 0; i < header.size(); ++i) fields.push_back(header[i]);
  auto found =
      find_header_columns(input_files::kPrimaryCare, fields, kWanted, HeaderMatch::AnyAsciiCase);
  if (!found) return fail(std::move(found.error()));
  const auto& at = *found;
  // A column the header lacks stays nullopt. Contacts and services may be absent and then add 0.0,
  // but the loader refuses a file without person_id or year.
  return Columns{at[0], at[1], at[2], at[3]};
}

double number_or_zero(const mirrock::CsvRecord& record, std::optional<size_t> column,
                      ReadableColumn& readable) {
  // An absent column is not noted, so it can never be refused.
  if (!column) return 0.0;
  const std::string_view text = brindel::trim(record[*column]);
  const auto number = brindel::parse_f64(text);
  readable.note(text, number.has_value());
  // A value that does not parse still counts toward the tracker and adds 0.0 to the entry.
  return number.value_or(0.0);
}

}  // namespace

Status load_primary_care_usage(const std::optional<std::filesystem::path>& path,
                               PersonYearCostMap& person_year_costs) {
  // Without a path, nothing is loaded and the result is success.
  if (!path) return {};
  auto reader = mirrock::CsvReader::open(*path);
  if (!reader) return fail(reader.error());
  auto header = reader->header();
  if (!header) return fail(header.error());
  const auto columns = find_columns(**header);
  if (!columns) return fail(columns.error());
  const Columns& c = *columns;
  if (!c.person_id || !c.year) {
    return fail(MissingInput{std::string(input_files::kPrimaryCare) + " missing person_id/year"});
  }
  mirrock::CsvRecord record;
  ReadableColumn year_values("year", ValueForm::WholeYear);
  ReadableColumn contact_values("contacts", ValueForm::Number);
  ReadableColumn service_values("services", ValueForm::Number);
  while (true) {
    auto next = reader->next(record);
    if (!next) return fail(next.error());
    if (!*next) break;
    const std::string_view id = brindel::trim(record[*c.person_id]);
    // Blank ids are skipped before any note, so the trackers see only rows that have an id.
    if (id.empty()) continue;
    const std::string_view year_text = brindel::trim(record[*c.year]);
    const auto year = brindel::parse_i32(year_text);
    year_values.note(year_text, year.has_value());
    // The numbers of a row without a year are looked at too: their column's form is the
    // same in every row.
    const double contacts = number_or_zero(record, c.contacts, contact_values);
    const double services = number_or_zero(record, c.services, service_values);
    if (!year) continue;
    // Rows for the same person and year add up: "p1,2010,2,3" then "p1,2010,1,0" leave contacts 3
    // and services 3.
    PersonYearCost& entry = person_year_costs.touch(id, *year);
    entry.primary_care_contacts += contacts;
    entry.primary_care_services += services;
  }
  // Checked only after all rows are read, so a refused file has already touched and added to
  // entries of the map.
  return check_readable_columns(input_files::kPrimaryCare,
                                {&year_values, &contact_values, &service_values});
}

}  // namespace tolvane
