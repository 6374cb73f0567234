#include "tolvane/src/inputs/follow_up.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brindel/src/interner.hpp"
#include "brindel/src/text.hpp"
#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"
#include "tolvane/src/inputs/text_table.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using brindel::Date;
using mirrock::Accepts;
using mirrock::ArrowColumn;
using mirrock::Need;

// One row of cohort_analysis.arrow; without a person_id column it gives no rows, but every
// batch is still read.
struct CohortAnalysisRow {
  std::string_view person_id;
  std::optional<Date> censor_date;
  std::optional<Date> death_date;
  std::optional<Date> emigration_date;
};
constexpr std::tuple kCohortAnalysisColumns{
    ArrowColumn{"person_id", Accepts::Text, &CohortAnalysisRow::person_id, Need::OptionalKey},
    ArrowColumn{"censor_date", Accepts::Date, &CohortAnalysisRow::censor_date, Need::Optional},
    ArrowColumn{"death_date", Accepts::Date, &CohortAnalysisRow::death_date, Need::Optional},
    ArrowColumn{"emigration_date", Accepts::Date, &CohortAnalysisRow::emigration_date,
                Need::Optional},
};

// The dates cohort_analysis records for one person: the censor date (kept in end_date until
// the map is completed), the death and the emigration date.
Status read_cohort_analysis(const fs::path& path, FollowUpMap& recorded) {
  const auto record = [&](const CohortAnalysisRow& row) {
    // A later row of the same id replaces the earlier one whole.
    recorded[row.person_id] = FollowUpDates{row.censor_date, row.death_date, row.emigration_date};
  };
  // No column is required, so the missing-columns message is never used.
  return load_arrow_input<CohortAnalysisRow>(path, kCohortAnalysisColumns, "", record);
}

std::string_view value_of(const TextRow& row, std::string_view column) {
  const auto it = row.find(column);
  return it == row.end() ? std::string_view() : std::string_view(it->second);
}

std::optional<Date> parse_trimmed_date(std::string_view text) {
  const std::string_view trimmed = brindel::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return Date::parse(trimmed);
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

IdDates latest_emigrations(const std::vector<TextRow>& rows) {
  IdDates out;
  for (const TextRow& row : rows) {
    const auto id = row_id(row);
    if (!id) continue;
    std::optional<Date> date = parse_trimmed_date(value_of(row, "last_emigration"));
    if (!date && brindel::ascii_lower(value_of(row, "last_event_type")) == "emigration") {
      date = parse_trimmed_date(value_of(row, "last_event_date"));
    }
    if (!date) continue;
    keep_date(out, *id, *date, std::greater<>{});
  }
  return out;
}

IdDates earliest_deaths(const std::vector<TextRow>& rows) {
  IdDates out;
  for (const TextRow& row : rows) {
    const auto id = row_id(row);
    if (!id) continue;
    const std::optional<Date> date = parse_trimmed_date(value_of(row, "death_date"));
    if (!date) continue;
    keep_date(out, *id, *date, std::less<>{});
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

Result<TextTable> read_person_table(const fs::path& input_dir, std::string_view stem) {
  const std::string csv_name = std::string(stem) + ".csv";
  const std::string json_name = std::string(stem) + ".json";
  const auto csv = resolve_input(input_dir, csv_name, InputMode::Optional);
  if (!csv) return fail(csv.error());
  if (*csv) return read_text_table(*csv, std::nullopt);  // the CSV form wins
  const auto json = resolve_input(input_dir, json_name, InputMode::Optional);
  if (!json) return fail(json.error());
  return read_text_table(std::nullopt, *json);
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
  auto summary = read_person_table(input_dir, "vnds_person_summary");
  if (!summary) return fail(summary.error());
  auto death_rows = read_person_table(input_dir, "dod_deaths");
  if (!death_rows) return fail(death_rows.error());
  const IdDates emigrations = latest_emigrations(summary->rows);
  const IdDates deaths = earliest_deaths(death_rows->rows);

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
