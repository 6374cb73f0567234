#include "tolvane/src/inputs/cost_loaders.hpp"

#include <array>
#include <string>
#include <string_view>

#include "tolvane/src/inputs/arrow_input.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using mirrock::ArrayKind;
using mirrock::ColumnView;
using mirrock::RecordBatch;

// Column positions of one file; `person_id` and `year` first, then the loader's own.
template <size_t N>
using Columns = std::array<std::optional<size_t>, N>;

// A usable row's key: the id and year cells of the right kind and not null.
struct RowKeys {
  const ColumnView* ids = nullptr;
  const ColumnView* years = nullptr;

  static RowKeys of(const RecordBatch& batch, std::optional<size_t> id,
                    std::optional<size_t> year) {
    RowKeys keys;
    if (batch.column(*id).kind == ArrayKind::Utf8) keys.ids = &batch.column(*id);
    if (batch.column(*year).kind == ArrayKind::Int32) keys.years = &batch.column(*year);
    return keys;
  }
  bool usable(size_t row) const {
    return ids != nullptr && years != nullptr && ids->is_valid(row) && years->is_valid(row);
  }
  std::string_view id(size_t row) const { return ids->text_at(row); }
  int32_t year(size_t row) const { return years->int32_at(row); }
};

double int64_or_zero(const RecordBatch& batch, std::optional<size_t> column, size_t row) {
  if (!column) return 0.0;
  const ColumnView& c = batch.column(*column);
  if (c.kind != ArrayKind::Int64 || !c.is_valid(row)) return 0.0;
  return static_cast<double>(c.int64_at(row));
}

double uint32_or_zero(const RecordBatch& batch, std::optional<size_t> column, size_t row) {
  if (!column) return 0.0;
  const ColumnView& c = batch.column(*column);
  if (c.kind != ArrayKind::UInt32 || !c.is_valid(row)) return 0.0;
  return static_cast<double>(c.uint32_at(row));
}

double numeric_or_zero(const RecordBatch& batch, std::optional<size_t> column, size_t row) {
  return numeric_cell(batch, column, row).value_or(0.0);
}

// The frame every Arrow cost loader shares: open, look up the columns, stream the batches
// and hand each usable row to `add` with its key.
template <size_t N, class AddRow>
Status load_arrow_costs(const OptionalPath& path, const std::array<std::string_view, N>& names,
                        size_t required, std::string_view missing_message, AddRow add) {
  if (!path) return {};
  auto reader = open_arrow_input(*path);
  if (!reader) return fail(reader.error());
  Columns<N> columns;
  for (size_t i = 0; i < N; ++i) columns[i] = reader->schema().find(names[i]);
  for (size_t i = 0; i < required; ++i) {
    if (!columns[i]) return fail(ArrowError{std::string(missing_message)});
  }
  for (size_t b = 0; b < reader->batch_count(); ++b) {
    auto batch = reader->read_batch(b);
    if (!batch) return fail(arrow_read_error(*path, batch.error()));
    const RowKeys keys = RowKeys::of(*batch, columns[0], columns[1]);
    const size_t rows = batch->num_rows();
    for (size_t r = 0; r < rows; ++r) {
      if (keys.usable(r)) add(*batch, columns, r, keys.id(r), keys.year(r));
    }
  }
  return {};
}

}  // namespace

Status load_lpr_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  constexpr std::array<std::string_view, 4> names = {"person_id", "year", "contact_count", "cost"};
  return load_arrow_costs(
      path, names, 2, "lpr_cost_placeholder.arrow missing person_id/year",
      [&](const RecordBatch& b, const Columns<4>& c, size_t r, std::string_view id, int32_t year) {
        PersonYearCost& e = map.touch(id, year);
        e.lpr_episodes += 1.0;
        e.lpr_contacts += int64_or_zero(b, c[2], r);
        if (const auto cost = numeric_cell(b, c[3], r)) {
          e.lpr_observed_cost += *cost;
          e.lpr_observed_rows += 1;
        }
      });
}

Status load_lmdb_usage(const OptionalPath& path, PersonYearCostMap& map) {
  constexpr std::array<std::string_view, 5> names = {"person_id", "year", "dispenses", "packages",
                                                     "volume"};
  return load_arrow_costs(
      path, names, 3, "lmdb_usage.arrow missing person_id/year/dispenses",
      [&](const RecordBatch& b, const Columns<5>& c, size_t r, std::string_view id, int32_t year) {
        PersonYearCost& e = map.touch(id, year);
        e.lmdb_dispenses += uint32_or_zero(b, c[2], r);
        e.lmdb_packages += numeric_or_zero(b, c[3], r);
        e.lmdb_volume += numeric_or_zero(b, c[4], r);
      });
}

Status load_lmdb_cost_placeholder(const OptionalPath& path, PersonYearCostMap& map) {
  constexpr std::array<std::string_view, 3> names = {"person_id", "year", "cost"};
  return load_arrow_costs(
      path, names, 3, "lmdb_cost_placeholder.arrow missing person_id/year/cost",
      [&](const RecordBatch& b, const Columns<3>& c, size_t r, std::string_view id, int32_t year) {
        const auto cost = numeric_cell(b, c[2], r);
        if (!cost) return;
        PersonYearCost& e = map.touch(id, year);
        e.lmdb_observed_cost += *cost;
        e.lmdb_observed_rows += 1;
      });
}

Status load_hospital_drugs_usage(const OptionalPath& path, PersonYearCostMap& map) {
  constexpr std::array<std::string_view, 4> names = {"person_id", "year", "dispenses", "adm_price"};
  return load_arrow_costs(
      path, names, 4, "hospital_drugs_usage.arrow missing required columns",
      [&](const RecordBatch& b, const Columns<4>& c, size_t r, std::string_view id, int32_t year) {
        PersonYearCost& e = map.touch(id, year);
        e.hospital_drugs_dispenses += uint32_or_zero(b, c[2], r);
        e.hospital_drugs_cost += numeric_or_zero(b, c[3], r);
      });
}

}  // namespace tolvane
