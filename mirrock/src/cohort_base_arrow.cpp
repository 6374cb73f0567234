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
// skipped (a reference date outside the calendar's range too); the others may be missing.
constexpr std::tuple kColumns{
    ArrowColumn{"person_id", Text, &Row::person_id, Need::Key},
    ArrowColumn{"reference_date", Date, &Row::reference_date, Need::Key},
    ArrowColumn{"sex", Int32, &Row::sex, Need::Optional},
    ArrowColumn{"age", Int32, &Row::age, Need::Optional},
    ArrowColumn{"birth_date", Date, &Row::birth_date, Need::Optional},
    ArrowColumn{"civil_status", Text, &Row::civil_status, Need::Optional},
    ArrowColumn{"municipality", Text, &Row::municipality, Need::Optional},
    ArrowColumn{"region", Text, &Row::region, Need::Optional},
    ArrowColumn{"household_size", Int32, &Row::household_size, Need::Optional},
    ArrowColumn{"household_children", Int32, &Row::household_children, Need::Optional},
    ArrowColumn{"family_size", Int32, &Row::family_size, Need::Optional},
    ArrowColumn{"family_children", Int32, &Row::family_children, Need::Optional},
    ArrowColumn{"household_type", Int32, &Row::household_type, Need::Optional},
    ArrowColumn{"family_type", Int32, &Row::family_type, Need::Optional},
    ArrowColumn{"family_id", Text, &Row::family_id, Need::Optional},
    ArrowColumn{"fm_mark", Int32, &Row::fm_mark, Need::Optional},
    ArrowColumn{"spouse_id", Text, &Row::spouse_id, Need::Optional},
    ArrowColumn{"cohabiting_partner_id", Text, &Row::cohabiting_partner_id, Need::Optional},
    ArrowColumn{"mother_id", Text, &Row::mother_id, Need::Optional},
    ArrowColumn{"father_id", Text, &Row::father_id, Need::Optional},
    ArrowColumn{"origin_country", Int32, &Row::origin_country, Need::Optional},
    ArrowColumn{"citizenship", Int32, &Row::citizenship, Need::Optional},
    ArrowColumn{"residence_from", Date, &Row::residence_from, Need::Optional},
    ArrowColumn{"civil_status_from", Date, &Row::civil_status_from, Need::Optional},
    ArrowColumn{"family_position", Int32, &Row::family_position, Need::Optional},
    ArrowColumn{"cpr_check", Text, &Row::cpr_check, Need::Optional},
    ArrowColumn{"cpr_type", Text, &Row::cpr_type, Need::Optional},
    ArrowColumn{"version", Int32, &Row::version, Need::Optional},
};

}  // namespace

brindel::expected<void, UnusableInput> visit_cohort_base(
    const fs::path& input_dir, const std::function<void(const CohortBaseRow&)>& visit,
    const std::function<void(size_t)>& expect) {
  const fs::path path = input_dir / "cohort_base.arrow";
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
