#include "mirrock/src/cohort_base_arrow.hpp"

#include <algorithm>
#include <system_error>
#include <tuple>

#include "mirrock/src/arrow_columns.hpp"

namespace mirrock {
namespace {

namespace fs = std::filesystem;

using Row = CohortBaseRow;
using enum Accepts;

// Every column fills the field of its name. A row without person_id or reference_date is
// skipped (a reference date outside the calendar's range too); the others may be missing. Of
// the others only sex, birth_date and municipality reach a result, so only their kinds are
// checked: a column nothing depends on is no reason to refuse a cohort.
constexpr std::tuple kColumns{
    ArrowColumn{"person_id", Text, &Row::person_id, Need::Key},
    ArrowColumn{"reference_date", Date, &Row::reference_date, Need::Key},
    ArrowColumn{"sex", Int32, &Row::sex, Need::Optional},
    ArrowColumn{"age", Int32, &Row::age, Need::Unused},
    ArrowColumn{"birth_date", Date, &Row::birth_date, Need::Optional},
    ArrowColumn{"civil_status", Text, &Row::civil_status, Need::Unused},
    ArrowColumn{"municipality", Text, &Row::municipality, Need::Optional},
    ArrowColumn{"region", Text, &Row::region, Need::Unused},
    ArrowColumn{"household_size", Int32, &Row::household_size, Need::Unused},
    ArrowColumn{"household_children", Int32, &Row::household_children, Need::Unused},
    ArrowColumn{"family_size", Int32, &Row::family_size, Need::Unused},
    ArrowColumn{"family_children", Int32, &Row::family_children, Need::Unused},
    ArrowColumn{"household_type", Int32, &Row::household_type, Need::Unused},
    ArrowColumn{"family_type", Int32, &Row::family_type, Need::Unused},
    ArrowColumn{"family_id", Text, &Row::family_id, Need::Unused},
    ArrowColumn{"fm_mark", Int32, &Row::fm_mark, Need::Unused},
    ArrowColumn{"spouse_id", Text, &Row::spouse_id, Need::Unused},
    ArrowColumn{"cohabiting_partner_id", Text, &Row::cohabiting_partner_id, Need::Unused},
    ArrowColumn{"mother_id", Text, &Row::mother_id, Need::Unused},
    ArrowColumn{"father_id", Text, &Row::father_id, Need::Unused},
    ArrowColumn{"origin_country", Int32, &Row::origin_country, Need::Unused},
    ArrowColumn{"citizenship", Int32, &Row::citizenship, Need::Unused},
    ArrowColumn{"residence_from", Date, &Row::residence_from, Need::Unused},
    ArrowColumn{"civil_status_from", Date, &Row::civil_status_from, Need::Unused},
    ArrowColumn{"family_position", Int32, &Row::family_position, Need::Unused},
    ArrowColumn{"cpr_check", Text, &Row::cpr_check, Need::Unused},
    ArrowColumn{"cpr_type", Text, &Row::cpr_type, Need::Unused},
    ArrowColumn{"version", Int32, &Row::version, Need::Unused},
};

}  // namespace

brindel::expected<void, UnusableInput> visit_cohort_base(
    const fs::path& input_dir, const std::function<void(const CohortBaseRow&)>& visit,
    const std::function<void(size_t)>& expect) {
  const fs::path path = input_dir / kCohortBaseFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) return brindel::fail(UnusableInput{});
  const auto reader = open_arrow_file(path);
  if (!reader) return brindel::fail(UnusableInput{});
  const auto estimate = [&](size_t index, const RecordBatch& batch) {
    if (index != 0 || !expect) return;
    // Every row takes at least a 4-byte text offset and a 4-byte date in the file.
    const uint64_t bytes = fs::file_size(path, ec);
    const uint64_t rows = uint64_t{batch_row_count(batch)} * reader->batch_count();
    if (!ec) expect(static_cast<size_t>(std::min(rows, bytes / 8)));
  };
  auto read = read_columns<CohortBaseRow>(*reader, kColumns, visit, estimate);
  if (!read) return brindel::fail(UnusableInput::from(std::move(read.error())));
  return {};
}

brindel::expected<std::vector<CohortBaseRow>, UnusableInput> read_cohort_base(
    const fs::path& input_dir) {
  std::vector<CohortBaseRow> rows;
  auto read = visit_cohort_base(input_dir, [&](const CohortBaseRow& row) { rows.push_back(row); });
  if (!read) return brindel::fail(std::move(read.error()));
  return rows;
}

}  // namespace mirrock
