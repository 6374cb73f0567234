#include "tolvane/src/inputs/follow_up.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/text.hpp"
#include "brindel/src/utils.hpp"
#include "tolvane/src/core/input_resolution.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"
#include "tolvane/src/inputs/text_table.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using brindel::Date;

struct Recorded {
  std::optional<Date> censor, death, emigration;
};

std::optional<Date> day_count_cell(const mirrock::RecordBatch& batch, std::optional<size_t> column,
                                   size_t row) {
  if (!column) return std::nullopt;
  const mirrock::ColumnView& c = batch.column(*column);
  if (c.kind != mirrock::ArrayKind::Int32 || !c.is_valid(row)) return std::nullopt;
  return brindel::date_from_epoch_days(c.int32_at(row));
}

Status read_cohort_analysis(const fs::path& path, TextMap<Recorded>& recorded) {
  auto reader = open_arrow_input(path);
  if (!reader) return fail(reader.error());
  const auto& schema = reader->schema();
  const auto id = schema.find("person_id");
  const auto censor = schema.find("censor_date");
  const auto death = schema.find("death_date");
  const auto emigration = schema.find("emigration_date");
  for (size_t i = 0; i < reader->batch_count(); ++i) {
    auto batch = reader->read_batch(i);
    if (!batch) return fail(arrow_read_error(path, batch.error()));
    if (!id || batch->column(*id).kind != mirrock::ArrayKind::Utf8) continue;
    const mirrock::ColumnView& ids = batch->column(*id);
    for (size_t r = 0; r < batch->num_rows(); ++r) {
      if (!ids.is_valid(r)) continue;
      // A later row of the same id replaces the earlier one whole.
      recorded.insert_or_assign(
          std::string(ids.text_at(r)),
          Recorded{day_count_cell(*batch, censor, r), day_count_cell(*batch, death, r),
                   day_count_cell(*batch, emigration, r)});
    }
  }
  return {};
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

TextMap<Date> latest_emigrations(const std::vector<TextRow>& rows) {
  TextMap<Date> out;
  for (const TextRow& row : rows) {
    const auto id = row_id(row);
    if (!id) continue;
    std::optional<Date> date = parse_trimmed_date(value_of(row, "last_emigration"));
    if (!date && brindel::ascii_lower(value_of(row, "last_event_type")) == "emigration") {
      date = parse_trimmed_date(value_of(row, "last_event_date"));
    }
    if (!date) continue;
    auto [it, inserted] = out.try_emplace(*id, *date);
    if (!inserted && *date > it->second) it->second = *date;
  }
  return out;
}

TextMap<Date> earliest_deaths(const std::vector<TextRow>& rows) {
  TextMap<Date> out;
  for (const TextRow& row : rows) {
    const auto id = row_id(row);
    if (!id) continue;
    const std::optional<Date> date = parse_trimmed_date(value_of(row, "death_date"));
    if (!date) continue;
    auto [it, inserted] = out.try_emplace(*id, *date);
    if (!inserted && *date < it->second) it->second = *date;
  }
  return out;
}

std::optional<Date> find_date(const TextMap<Date>& dates, std::string_view id) {
  const auto it = dates.find(id);
  return it == dates.end() ? std::nullopt : std::optional<Date>(it->second);
}

FollowUpDates combine(const Recorded& recorded, const TextMap<Date>& deaths,
                      const TextMap<Date>& emigrations, std::string_view id) {
  FollowUpDates dates;
  dates.death_date = recorded.death ? recorded.death : find_date(deaths, id);
  dates.emigration_date = recorded.emigration ? recorded.emigration : find_date(emigrations, id);
  if (recorded.censor) {
    dates.end_date = recorded.censor;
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
  // Optional inputs resolve without error.
  const auto csv = resolve_input(input_dir, csv_name, InputMode::Optional);
  const auto json = resolve_input(input_dir, json_name, InputMode::Optional);
  return read_text_table(csv.value_or(std::nullopt), json.value_or(std::nullopt));
}

}  // namespace

Result<FollowUpMap> load_follow_up(const fs::path& input_dir,
                                   const std::optional<fs::path>& cohort_analysis) {
  TextMap<Recorded> recorded;
  if (cohort_analysis) {
    if (auto status = read_cohort_analysis(*cohort_analysis, recorded); !status) {
      return fail(status.error());
    }
  }
  auto summary = read_person_table(input_dir, "vnds_person_summary");
  if (!summary) return fail(summary.error());
  auto death_rows = read_person_table(input_dir, "dod_deaths");
  if (!death_rows) return fail(death_rows.error());
  const TextMap<Date> emigrations = latest_emigrations(summary->rows);
  const TextMap<Date> deaths = earliest_deaths(death_rows->rows);

  FollowUpMap map;
  for (const auto& [id, r] : recorded) map.emplace(id, combine(r, deaths, emigrations, id));
  for (const auto* source : {&emigrations, &deaths}) {
    for (const auto& [id, date] : *source) {
      if (!map.contains(id)) map.emplace(id, combine(Recorded{}, deaths, emigrations, id));
    }
  }
  return map;
}

}  // namespace tolvane
