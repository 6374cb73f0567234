#include "tolvane/src/inputs/primary_care_usage.hpp"

#include <string_view>

#include "brindel/src/number_text.hpp"
#include "brindel/src/text.hpp"
#include "mirrock/src/csv/csv_reader.hpp"
#include "tolvane/src/inputs/readable_columns.hpp"

namespace tolvane {
namespace {

struct Columns {
  std::optional<size_t> person_id, year, contacts, services;
};

bool header_matches(std::string_view field, std::string_view wanted) {
  return field.size() == wanted.size() && brindel::ascii_lower(field) == wanted;
}

Columns find_columns(const mirrock::CsvRecord& header) {
  Columns c;
  for (size_t i = header.size(); i-- > 0;) {
    // Walking backwards lets the first matching field win.
    if (header_matches(header[i], "person_id")) c.person_id = i;
    if (header_matches(header[i], "year")) c.year = i;
    if (header_matches(header[i], "contacts")) c.contacts = i;
    if (header_matches(header[i], "services")) c.services = i;
  }
  return c;
}

double number_or_zero(const mirrock::CsvRecord& record, std::optional<size_t> column,
                      ReadableColumn& readable) {
  if (!column) return 0.0;
  const std::string_view text = brindel::trim(record[*column]);
  const auto number = brindel::parse_f64(text);
  readable.note(text, number.has_value());
  return number.value_or(0.0);
}

}  // namespace

Status load_primary_care_usage(const std::optional<std::filesystem::path>& path,
                               PersonYearCostMap& person_year_costs) {
  if (!path) return {};
  auto reader = mirrock::CsvReader::open(*path);
  if (!reader) return fail(reader.error());
  auto header = reader->header();
  if (!header) return fail(header.error());
  const Columns c = find_columns(**header);
  if (!c.person_id || !c.year) {
    return fail(MissingInput{"primary_care_usage.csv missing person_id/year"});
  }
  mirrock::CsvRecord record;
  ReadableColumn year_values("year", kReadsAsYear);
  ReadableColumn contact_values("contacts", kReadsAsNumber);
  ReadableColumn service_values("services", kReadsAsNumber);
  while (true) {
    auto next = reader->next(record);
    if (!next) return fail(next.error());
    if (!*next) break;
    const std::string_view id = brindel::trim(record[*c.person_id]);
    if (id.empty()) continue;
    const std::string_view year_text = brindel::trim(record[*c.year]);
    const auto year = brindel::parse_i32(year_text);
    year_values.note(year_text, year.has_value());
    // The numbers of a row without a year are looked at too: their column's form is the
    // same in every row.
    const double contacts = number_or_zero(record, c.contacts, contact_values);
    const double services = number_or_zero(record, c.services, service_values);
    if (!year) continue;
    PersonYearCost& entry = person_year_costs.touch(id, *year);
    entry.primary_care_contacts += contacts;
    entry.primary_care_services += services;
  }
  return check_readable_columns("primary_care_usage.csv",
                                {&year_values, &contact_values, &service_values});
}

}  // namespace tolvane
