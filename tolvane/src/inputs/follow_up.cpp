#include "tolvane/src/inputs/follow_up.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brindel/src/interner.hpp"
#include "brindel/src/text.hpp"
#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"
#include "tolvane/src/inputs/input_files.hpp"
#include "tolvane/src/inputs/readable_columns.hpp"
#include "tolvane/src/inputs/text_header.hpp"
#include "tolvane/src/inputs/text_table.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using brindel::Date;
using mirrock::Accepts;
using mirrock::ArrowColumn;
using mirrock::Need;

// One row of cohort_analysis.arrow. A file without rows may lack every column.
struct CohortAnalysisRow {
  std::string_view person_id;
  std::optional<Date> censor_date;
  std::optional<Date> death_date;
  std::optional<Date> emigration_date;
};
using AnalysisRow = CohortAnalysisRow;
constexpr auto kCohortAnalysisInput = arrow_input<AnalysisRow>(
    input_files::kCohortAnalysis,
    std::tuple{
        ArrowColumn{"person_id", Accepts::Text, &AnalysisRow::person_id, Need::KeyWhenRows},
        ArrowColumn{"censor_date", Accepts::Date, &AnalysisRow::censor_date, Need::Optional},
        ArrowColumn{"death_date", Accepts::Date, &AnalysisRow::death_date, Need::Optional},
        ArrowColumn{"emigration_date", Accepts::Date, &AnalysisRow::emigration_date,
                    Need::Optional},
    },
    "person_id");

// The dates cohort_analysis records for one person: the censor date (kept in end_date until
// the map is completed), the death and the emigration date.
Status read_cohort_analysis(const fs::path& path, FollowUpMap& recorded) {
  const auto record = [&](const CohortAnalysisRow& row) {
    // A later row of the same id replaces the earlier one whole.
    recorded[row.person_id] = FollowUpDates{row.censor_date, row.death_date, row.emigration_date};
  };
  return load_arrow_input(path, kCohortAnalysisInput, record);
}

std::string_view value_of(const TextRow& row, std::string_view column) {
  const auto it = row.find(column);
  return it == row.end() ? std::string_view() : std::string_view(it->second);
}

// A date cell of a person table, trimmed, noted among the values of its column.
std::optional<Date> read_date(const TextRow& row, std::string_view column, ReadableColumn& values) {
  const std::string_view trimmed = brindel::trim(value_of(row, column));
  if (trimmed.empty()) return std::nullopt;
  const auto date = Date::parse(trimmed);
  values.note(trimmed, date.has_value());
  return date;
}

// The row's id, untrimmed, or nothing when it is blank.
std::optional<std::string> row_id(const TextRow& row) {
  const std::string_view id = value_of(row, "person_id");
  if (brindel::trim(id).empty()) return std::nullopt;
  return std::string(id);
}

// One date per person id, ids in the order first seen.
struct IdDate {
  std::string id;
  Date date;
};
struct IdOf {
  std::string_view operator()(const IdDate& entry) const { return entry.id; }
};
using IdDates = brindel::Interner<IdDate, IdOf>;

// The id's first date, replaced by a later one that `replaces` prefers.
template <class Replaces>
void keep_date(IdDates& dates, const std::string& id, Date date, Replaces replaces) {
  const auto [number, added] = dates.intern(std::string_view(id), [&] { return IdDate{id, date}; });
  if (!added && replaces(date, dates[number].date)) dates[number].date = date;
}

// A person table and the name of the file it was read from (empty when there was none).
struct PersonTable {
  TextTable table;
  std::string file_name;
};

// The columns each person table is read by.
constexpr std::string_view kSummaryColumns[] = {"person_id", "last_emigration", "last_event_date",
                                                "last_event_type"};
constexpr std::string_view kDeathColumns[] = {"person_id", "death_date"};

// A CSV header that names a column read more than once is refused (see find_header_columns).
// A table with rows but without an id column, or without any column it could give a date
// from, was written with other names (capitals, another separator): MissingInput "{file}
// missing {columns}", the missing ones joined by "/". Names match exactly, so the message
// says what to rename.
Status check_header(const PersonTable& read, std::span<const std::string_view> read_columns,
                    bool gives_dates, std::string_view date_columns) {
  if (auto found =
          find_header_columns(read.file_name, read.table.header, read_columns, HeaderMatch::Exact);
      !found) {
    return fail(std::move(found.error()));
  }
  if (read.table.rows.empty()) return {};
  std::string missing;
  if (!read.table.has_column("person_id")) missing = "person_id";
  if (!gives_dates) missing += (missing.empty() ? "" : "/") + std::string(date_columns);
  if (missing.empty()) return {};
  return fail(MissingInput{read.file_name + " missing " + missing});
}

Result<IdDates> latest_emigrations(const PersonTable& summary) {
  const TextTable& table = summary.table;
  const bool gives_dates =
      table.has_column("last_emigration") ||
      (table.has_column("last_event_date") && table.has_column("last_event_type"));
  if (auto status = check_header(summary, kSummaryColumns, gives_dates,
                                 "last_emigration (or last_event_date with last_event_type)");
      !status) {
    return fail(std::move(status.error()));
  }
  IdDates out;
  ReadableColumn emigration_values("last_emigration", ValueForm::Date);
  ReadableColumn event_values("last_event_date", ValueForm::Date);
  for (const TextRow& row : table.rows) {
    const auto id = row_id(row);
    if (!id) continue;
    std::optional<Date> date = read_date(row, "last_emigration", emigration_values);
    // An event date stands in for an emigration date missing from an emigration row; only
    // there is it read, so only there does its form matter.
    if (!date && brindel::ascii_lower(value_of(row, "last_event_type")) == "emigration") {
      date = read_date(row, "last_event_date", event_values);
    }
    if (!date) continue;
    keep_date(out, *id, *date, std::greater<>{});
  }
  if (auto status = check_readable_columns(summary.file_name, {&emigration_values, &event_values});
      !status) {
    return fail(std::move(status.error()));
  }
  return out;
}

Result<IdDates> earliest_deaths(const PersonTable& deaths) {
  if (auto status =
          check_header(deaths, kDeathColumns, deaths.table.has_column("death_date"), "death_date");
      !status) {
    return fail(std::move(status.error()));
  }
  IdDates out;
  ReadableColumn death_values("death_date", ValueForm::Date);
  for (const TextRow& row : deaths.table.rows) {
    const auto id = row_id(row);
    if (!id) continue;
    const std::optional<Date> date = read_date(row, "death_date", death_values);
    if (!date) continue;
    keep_date(out, *id, *date, std::less<>{});
  }
  if (auto status = check_readable_columns(deaths.file_name, {&death_values}); !status) {
    return fail(std::move(status.error()));
  }
  return out;
}

std::optional<Date> find_date(const IdDates& dates, std::string_view id) {
  const auto number = dates.find(id);
  return number ? std::optional<Date>(dates[*number].date) : std::nullopt;
}

// The follow-up dates of a person from what cohort_analysis recorded (censor date in
// end_date) and the two person tables.
FollowUpDates combine(const FollowUpDates& recorded, const IdDates& deaths,
                      const IdDates& emigrations, std::string_view id) {
  FollowUpDates dates;
  dates.death_date = recorded.death_date ? recorded.death_date : find_date(deaths, id);
  dates.emigration_date =
      recorded.emigration_date ? recorded.emigration_date : find_date(emigrations, id);
  if (recorded.end_date) {
    dates.end_date = recorded.end_date;
  } else if (dates.death_date && dates.emigration_date) {
    dates.end_date = std::min(*dates.death_date, *dates.emigration_date);
  } else {
    dates.end_date = dates.death_date ? dates.death_date : dates.emigration_date;
  }
  return dates;
}

Result<PersonTable> read_person_table(const fs::path& input_dir, std::string_view stem) {
  PersonTable read;
  for (const std::string_view extension : {".csv", ".json"}) {
    const std::string file_name = std::string(stem) + std::string(extension);
    const auto path = resolve_input(input_dir, file_name, InputMode::Optional);
    if (!path) return fail(path.error());
    if (!*path) continue;
    // The CSV form wins.
    auto table = extension == ".csv" ? read_text_table(*path, std::nullopt)
                                     : read_text_table(std::nullopt, *path);
    if (!table) return fail(std::move(table.error()));
    read.table = std::move(*table);
    read.file_name = file_name;
    break;
  }
  return read;
}

}  // namespace

Result<FollowUpMap> load_follow_up(const fs::path& input_dir,
                                   const std::optional<fs::path>& cohort_analysis) {
  // The recorded dates are completed in place: a national cohort's map is built once.
  FollowUpMap map;
  if (cohort_analysis) {
    if (auto status = read_cohort_analysis(*cohort_analysis, map); !status) {
      return fail(status.error());
    }
  }
  auto summary = read_person_table(input_dir, input_files::kPersonSummaryStem);
  if (!summary) return fail(summary.error());
  auto death_rows = read_person_table(input_dir, input_files::kDeathsStem);
  if (!death_rows) return fail(death_rows.error());
  auto emigrations_read = latest_emigrations(*summary);
  if (!emigrations_read) return fail(std::move(emigrations_read.error()));
  auto deaths_read = earliest_deaths(*death_rows);
  if (!deaths_read) return fail(std::move(deaths_read.error()));
  const IdDates emigrations = std::move(*emigrations_read);
  const IdDates deaths = std::move(*deaths_read);

  map.for_each([&](std::string_view id, FollowUpDates& dates) {
    dates = combine(dates, deaths, emigrations, id);
  });
  for (const auto* source : {&emigrations, &deaths}) {
    for (const auto& [id, date] : *source) {
      if (!map.contains(id)) map[id] = combine(FollowUpDates{}, deaths, emigrations, id);
    }
  }
  return map;
}

}  // namespace tolvane
