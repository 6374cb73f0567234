#include "mirrock/src/cohort_base_arrow.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "brindel/src/utils.hpp"
#include "mirrock/src/arrow_decode.hpp"

namespace mirrock {
namespace {

namespace fs = std::filesystem;

// Columns in field order; person_id and reference_date first.
constexpr std::array<const char*, 28> kColumns = {
    "person_id",
    "reference_date",
    "sex",
    "age",
    "birth_date",
    "civil_status",
    "municipality",
    "region",
    "household_size",
    "household_children",
    "family_size",
    "family_children",
    "household_type",
    "family_type",
    "family_id",
    "fm_mark",
    "spouse_id",
    "cohabiting_partner_id",
    "mother_id",
    "father_id",
    "origin_country",
    "citizenship",
    "residence_from",
    "civil_status_from",
    "family_position",
    "cpr_check",
    "cpr_type",
    "version",
};

using Columns = std::array<std::optional<size_t>, kColumns.size()>;

// Everything but the two required fields, which the caller has already checked.
void read_optional_fields(const RecordBatch& b, const Columns& c, size_t r, CohortBaseRow& row) {
  row.sex = int_cell(b, c[2], r);
  row.age = int_cell(b, c[3], r);
  row.birth_date = date_cell(b, c[4], r);
  row.civil_status = text_cell(b, c[5], r);
  row.municipality = text_cell(b, c[6], r);
  row.region = text_cell(b, c[7], r);
  row.household_size = int_cell(b, c[8], r);
  row.household_children = int_cell(b, c[9], r);
  row.family_size = int_cell(b, c[10], r);
  row.family_children = int_cell(b, c[11], r);
  row.household_type = int_cell(b, c[12], r);
  row.family_type = int_cell(b, c[13], r);
  row.family_id = text_cell(b, c[14], r);
  row.fm_mark = int_cell(b, c[15], r);
  row.spouse_id = text_cell(b, c[16], r);
  row.cohabiting_partner_id = text_cell(b, c[17], r);
  row.mother_id = text_cell(b, c[18], r);
  row.father_id = text_cell(b, c[19], r);
  row.origin_country = int_cell(b, c[20], r);
  row.citizenship = int_cell(b, c[21], r);
  row.residence_from = date_cell(b, c[22], r);
  row.civil_status_from = date_cell(b, c[23], r);
  row.family_position = int_cell(b, c[24], r);
  row.cpr_check = text_cell(b, c[25], r);
  row.cpr_type = text_cell(b, c[26], r);
  row.version = int_cell(b, c[27], r);
}

// Visits the batch's usable rows; false when the required columns have the wrong kind.
bool visit_batch_rows(const RecordBatch& batch, const Columns& columns, CohortBaseRow& row,
                      const std::function<void(const CohortBaseRow&)>& visit) {
  const ColumnView& ids = batch.column(*columns[0]);
  const ColumnView& dates = batch.column(*columns[1]);
  if (ids.kind != ArrayKind::Utf8 || dates.kind != ArrayKind::Int32) return false;
  const size_t count = batch_row_count(batch);
  for (size_t r = 0; r < count; ++r) {
    if (!ids.is_valid(r) || !dates.is_valid(r)) continue;
    // A day count outside the calendar's range makes the date unusable: the row is skipped
    // like one with a null date.
    const auto reference_date = brindel::date_from_epoch_days(dates.int32_at(r));
    if (!reference_date) continue;
    row.person_id.assign(ids.text_at(r));
    row.reference_date = *reference_date;
    read_optional_fields(batch, columns, r, row);
    visit(row);
  }
  return true;
}

}  // namespace

bool visit_cohort_base(const fs::path& input_dir,
                       const std::function<void(const CohortBaseRow&)>& visit,
                       const std::function<void(size_t)>& expect) {
  const fs::path path = input_dir / "cohort_base.arrow";
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  auto reader = open_arrow_file(path);
  if (!reader || reader->schema().fields.empty()) return false;
  Columns columns;
  for (size_t i = 0; i < kColumns.size(); ++i) columns[i] = find_column(*reader, kColumns[i]);
  if (!columns[0] || !columns[1]) return false;
  CohortBaseRow row;  // reused, so its texts keep their storage between rows
  for (size_t i = 0; i < reader->batch_count(); ++i) {
    auto batch = reader->read_batch(i);
    if (!batch) return false;
    if (i == 0 && expect) {
      // Every row takes at least a 4-byte text offset and a 4-byte date in the file.
      const uint64_t bytes = fs::file_size(path, ec);
      const uint64_t rows = uint64_t{batch_row_count(*batch)} * reader->batch_count();
      if (!ec) expect(static_cast<size_t>(std::min(rows, bytes / 8)));
    }
    if (!visit_batch_rows(*batch, columns, row, visit)) return false;
  }
  return true;
}

std::optional<std::vector<CohortBaseRow>> read_cohort_base(const fs::path& input_dir) {
  std::vector<CohortBaseRow> rows;
  if (!visit_cohort_base(input_dir, [&](const CohortBaseRow& row) { rows.push_back(row); })) {
    return std::nullopt;
  }
  return rows;
}

}  // namespace mirrock
