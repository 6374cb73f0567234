/*
 * Loads three optional Arrow inputs into row vectors. Each loader returns an empty list for an
 * absent path and fails if the file cannot be opened. Otherwise it finds its columns by name and
 * streams every row through for_each_row, where a lambda drops rows whose key cells are null and
 * appends the rest. A batch that fails to decode turns the whole load into an error.
 */
#include "tolvane/src/tables/drug_usage_inputs.hpp"

#include "mirrock/src/arrow_decode.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"

namespace tolvane {
namespace {

using mirrock::RecordBatch;
using Column = std::optional<size_t>;

// Only 32-bit unsigned dispenses count; any other kind or a null reads as 0.
double dispenses_cell(const RecordBatch& batch, Column column, size_t row) {
  // The kind is checked first, so a dispenses column of any other numeric type yields 0 for every
  // row rather than its values.
  if (!column || batch.column(*column).kind != mirrock::ArrayKind::UInt32) return 0.0;
  return numeric_cell(batch, column, row).value_or(0.0);
}

// Unlike dispenses_cell, no kind is checked: whatever numeric_cell cannot read becomes 0.
double numeric_or_zero(const RecordBatch& batch, Column column, size_t row) {
  return numeric_cell(batch, column, row).value_or(0.0);
}

// Reads every batch in file order and hands each row to add_row; the first batch that
// cannot be decoded ends the load and drops what was collected.
template <class AddRow>
Status for_each_row(const std::filesystem::path& path, const mirrock::ArrowFileReader& reader,
                    AddRow&& add_row) {
  // Batches are taken by index and rows in order within each, so the vectors keep file order.
  for (size_t b = 0; b < reader.batch_count(); ++b) {
    auto batch = reader.read_batch(b);
    if (!batch) return fail(arrow_read_error(path, batch.error()));
    const size_t rows = mirrock::batch_row_count(*batch);
    for (size_t r = 0; r < rows; ++r) add_row(*batch, r);
  }
  return {};
}

}  // namespace

Result<std::vector<LmdbAtcLevel1Record>> load_lmdb_atc_level1(
    const std::optional<std::filesystem::path>& path) {
  std::vector<LmdbAtcLevel1Record> records;
  // No path means the input was not supplied, which is not an error.
  if (!path) return records;
  auto reader = open_arrow_input(*path);
  if (!reader) return fail(std::move(reader.error()));
  const Column person = mirrock::find_column(*reader, "person_id");
  const Column year = mirrock::find_column(*reader, "year");
  const Column atc = mirrock::find_column(*reader, "atc_code");
  const Column dispenses = mirrock::find_column(*reader, "dispenses");
  const Column packages = mirrock::find_column(*reader, "packages");
  const Column volume = mirrock::find_column(*reader, "volume");
  // Only person, year, code and dispenses are required; packages and volume may be absent from the
  // file.
  if (!person || !year || !atc || !dispenses) {
    return fail(ArrowError{"lmdb_atc_level1.arrow missing required columns"});
  }
  // A row lacking a person id, a year or an ATC code is dropped without error.
  auto status = for_each_row(*path, *reader, [&](const RecordBatch& batch, size_t r) {
    auto id = mirrock::text_cell(batch, person, r);
    if (!id) return;
    const auto y = mirrock::int_cell(batch, year, r);
    if (!y) return;
    auto code = mirrock::text_cell(batch, atc, r);
    if (!code) return;
    // Fields follow the struct's declared order, with year last, so reordering
    // LmdbAtcLevel1Record's members changes which value lands where.
    records.push_back(LmdbAtcLevel1Record{
        std::move(*id), std::move(*code), dispenses_cell(batch, dispenses, r),
        numeric_or_zero(batch, packages, r), numeric_or_zero(batch, volume, r), *y});
  });
  if (!status) return fail(std::move(status.error()));
  return records;
}

Result<std::vector<HospitalDrugAtcRow>> load_hospital_drug_atc(
    const std::optional<std::filesystem::path>& path) {
  std::vector<HospitalDrugAtcRow> rows;
  if (!path) return rows;
  auto reader = open_arrow_input(*path);
  if (!reader) return fail(std::move(reader.error()));
  // No column is required here; a row is dropped only when its atc_code cell yields no text.
  const Column atc = mirrock::find_column(*reader, "atc_code");
  const Column dispenses = mirrock::find_column(*reader, "dispenses");
  const Column total_cost = mirrock::find_column(*reader, "total_cost");
  const Column share = mirrock::find_column(*reader, "share_of_total");
  auto status = for_each_row(*path, *reader, [&](const RecordBatch& batch, size_t r) {
    auto code = mirrock::text_cell(batch, atc, r);
    if (!code) return;
    rows.push_back(HospitalDrugAtcRow{std::move(*code), dispenses_cell(batch, dispenses, r),
                                      numeric_or_zero(batch, total_cost, r),
                                      numeric_or_zero(batch, share, r)});
  });
  if (!status) return fail(std::move(status.error()));
  return rows;
}

Result<std::vector<HospitalDrugProductRow>> load_hospital_drug_products(
    const std::optional<std::filesystem::path>& path) {
  std::vector<HospitalDrugProductRow> rows;
  if (!path) return rows;
  auto reader = open_arrow_input(*path);
  if (!reader) return fail(std::move(reader.error()));
  const Column product = mirrock::find_column(*reader, "product_code");
  const Column atc = mirrock::find_column(*reader, "atc");
  const Column name = mirrock::find_column(*reader, "name");
  const Column dispenses = mirrock::find_column(*reader, "dispenses");
  const Column total_cost = mirrock::find_column(*reader, "total_cost");
  const Column share = mirrock::find_column(*reader, "share_of_total");
  auto status = for_each_row(*path, *reader, [&](const RecordBatch& batch, size_t r) {
    auto code = mirrock::text_cell(batch, product, r);
    if (!code) return;
    // Only the product code must be present; ATC and name stay optional, so rows without them are
    // still kept.
    rows.push_back(HospitalDrugProductRow{
        std::move(*code), mirrock::text_cell(batch, atc, r), mirrock::text_cell(batch, name, r),
        dispenses_cell(batch, dispenses, r), numeric_or_zero(batch, total_cost, r),
        numeric_or_zero(batch, share, r)});
  });
  if (!status) return fail(std::move(status.error()));
  return rows;
}

}  // namespace tolvane
