#pragma once
// The columns of an Arrow input, written once as a table, and the one loader that walks it
// for every Arrow input: each table line names a column, the array kinds it accepts, the
// field of the input's row it fills and what a missing column or an unusable cell means.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "brindel/src/date.hpp"
#include "brindel/src/expected.hpp"
#include "mirrock/src/arrow_decode.hpp"
#include "mirrock/src/ipc/arrow_file_reader.hpp"

namespace mirrock {

// The array kinds a column is read from. Text has 32-bit offsets; Int32 and Date both take
// 32-bit integers, Date as days since 1970-01-01; Number takes what numeric_cell reads.
enum class Accepts : uint8_t { Text, Int32, Date, Bool, Number, UInt32, Int64 };

// What the input needs of a column. A cell is unusable when it is null or (for the optional
// needs) its column is missing. A column present in a kind its line does not accept makes
// the whole input unreadable: a whole column of another kind is another file format, not
// dirty data. Arrow's null type (every cell null) fits every line.
enum class Need : uint8_t {
  // The schema must hold it; an unusable cell skips the row.
  Key,
  // The schema must hold it; an unusable cell keeps the field's default.
  Value,
  // The schema of a file with rows must hold it: without it no row could be used, so the
  // column was named otherwise. A file without rows may lack it, as an empty table written
  // with no columns does. An unusable cell skips the row.
  KeyWhenRows,
  // An unusable cell keeps the field's default (no value, 0, false).
  Optional,
  // Read into the row, but nothing the tool writes depends on it: a column of another kind is
  // not refused, its cells keep the field's default like any unusable cell.
  Unused,
  // As Unused, but the schema must hold it.
  UnusedValue,
};

namespace column_detail {

template <class T>
struct Unwrap {
  using type = T;
};
template <class T>
struct Unwrap<std::optional<T>> {
  using type = T;
};

// The kinds a field of value type V can be filled from.
template <class V>
consteval bool fits(Accepts kind) {
  if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
    return kind == Accepts::Text;
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return kind == Accepts::Int32;
  } else if constexpr (std::is_same_v<V, brindel::Date>) {
    return kind == Accepts::Date;
  } else if constexpr (std::is_same_v<V, bool>) {
    return kind == Accepts::Bool;
  } else if constexpr (std::is_same_v<V, double>) {
    return kind == Accepts::Number || kind == Accepts::UInt32 || kind == Accepts::Int64;
  } else {
    return false;
  }
}

}  // namespace column_detail

// One line of an input's table. The check runs at compile time: a kind the field cannot
// hold does not compile.
template <class Row, class Field>
struct ArrowColumn {
  consteval ArrowColumn(std::string_view column_name, Accepts column_kind, Field Row::*row_field,
                        Need column_need)
      : name(column_name), kind(column_kind), field(row_field), need(column_need) {
    if (!column_detail::fits<typename column_detail::Unwrap<Field>::type>(kind)) {
      throw "the field cannot hold the column's kind";
    }
  }

  std::string_view name;
  Accepts kind;
  Field Row::*field;
  Need need;
};

// A column a table reads, present in a kind its line does not accept.
struct OtherKindColumn {
  size_t position = 0;
  std::string name;
  // The field's type as Arrow names it, and what the line accepts.
  std::string found;
  std::string expected;

  // "column {position} ({name}) is {found}, expected {expected}"
  std::string describe() const;
};

// Every column of another kind in one text, so that one run tells of them all: their
// descriptions in column order, joined by "; ".
std::string describe(const std::vector<OtherKindColumn>& columns);

// Why an input could not be read through its table.
struct ColumnReadFailure {
  enum class Kind : uint8_t {
    // A column the table needs is not in the schema.
    MissingColumn,
    // Columns the table reads are of another kind; `columns` says which.
    OtherKind,
    // A batch could not be decoded; `read` says why.
    UnreadableBatch,
  };
  Kind kind = Kind::MissingColumn;
  std::optional<ArrowReadError> read;
  std::vector<OtherKindColumn> columns;
};

// Why a reader that reports no reasons of its own read nothing: its input is missing or
// unusable, or `columns` (when not empty) are columns it reads, held in another kind, which is
// worth saying.
struct UnusableInput {
  std::vector<OtherKindColumn> columns;

  // Keeps the columns of an OtherKind failure.
  static UnusableInput from(ColumnReadFailure failure);
};

namespace column_detail {

constexpr bool required(Need need) {
  return need == Need::Key || need == Need::Value || need == Need::UnusedValue;
}
constexpr bool skips_row(Need need) {
  return need == Need::Key || need == Need::KeyWhenRows;
}
constexpr bool kind_checked(Need need) {
  return need != Need::Unused && need != Need::UnusedValue;
}

constexpr ArrayKind array_kind(Accepts kind) {
  switch (kind) {
    case Accepts::Text:
      return ArrayKind::Utf8;
    case Accepts::Int32:
    case Accepts::Date:
      return ArrayKind::Int32;
    case Accepts::Bool:
      return ArrayKind::Bool;
    case Accepts::UInt32:
      return ArrayKind::UInt32;
    case Accepts::Int64:
      return ArrayKind::Int64;
    case Accepts::Number:
      break;
  }
  return ArrayKind::Float64;
}

inline bool accepts(Accepts kind, const ArrowField& field) {
  const ArrayKind found = field.kind();
  if (found == ArrayKind::Null) return true;
  // A date32 column shares its storage with int32, but holds dates: read as a year, a sex or
  // a cost it would give day counts.
  if (field.type == TypeId::Date) return kind == Accepts::Date && found == ArrayKind::Int32;
  if (kind != Accepts::Number) return found == array_kind(kind);
  return found == ArrayKind::Float64 || found == ArrayKind::Int32 || found == ArrayKind::Int64 ||
         found == ArrayKind::UInt32;
}

// What a line accepts, as Arrow names the kinds.
std::string_view accepted_names(Accepts kind);

// What a cell gives for a field of value type V: texts are viewed in the batch.
template <class V>
using CellValue = std::conditional_t<std::is_same_v<V, std::string>, std::string_view, V>;

// The cell at `row` for a field of value type V, or nothing when it is unusable.
template <class V>
inline std::optional<CellValue<V>> cell(const RecordBatch& batch, std::optional<size_t> column,
                                        size_t row, Accepts kind) {
  if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
    return text_view_cell(batch, column, row);
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return int_cell(batch, column, row);
  } else if constexpr (std::is_same_v<V, brindel::Date>) {
    return date_cell(batch, column, row);
  } else if constexpr (std::is_same_v<V, bool>) {
    return bool_cell(batch, column, row);
  } else {
    // Counts stored in one kind only are read in that kind alone.
    if (kind == Accepts::Number) return numeric_cell(batch, column, row);
    return usable_cell(batch, column, row, array_kind(kind)) ? numeric_cell(batch, column, row)
                                                             : std::nullopt;
  }
}

// Texts are copied into a string field in place, so its storage is reused row after row.
template <class Field, class Value>
inline void store(Field& field, const Value& value) {
  if constexpr (std::is_same_v<Field, std::string>) {
    field.assign(value);
  } else if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
    if (field) {
      field->assign(value);
    } else {
      field.emplace(value);
    }
  } else {
    field = value;
  }
}

template <class Field>
inline void reset(Field& field) {
  if constexpr (std::is_same_v<Field, std::string>) {
    field.clear();
  } else {
    field = Field{};
  }
}

// Fills the column's field from row `r`; false when the row is to be skipped.
template <class Row, class ColumnRow, class Field>
inline bool fill(const RecordBatch& batch, std::optional<size_t> position,
                 const ArrowColumn<ColumnRow, Field>& column, size_t r, Row& row) {
  using Value = typename Unwrap<Field>::type;
  const auto value = cell<Value>(batch, position, r, column.kind);
  Field& field = row.*column.field;
  if (value) {
    store(field, *value);
    return true;
  }
  if (skips_row(column.need)) return false;
  reset(field);
  return true;
}

}  // namespace column_detail

// Every column of `table` that `schema` holds in a kind its line does not accept, in column
// order; empty when every column present fits. Unused columns are not looked at.
template <class Table>
std::vector<OtherKindColumn> find_other_kinds(const ArrowSchema& schema, const Table& table) {
  std::vector<OtherKindColumn> found;
  std::apply(
      [&](const auto&... column) {
        const auto check = [&](const auto& line) {
          if (!column_detail::kind_checked(line.need)) return;
          const auto position = schema.find(line.name);
          if (!position) return;
          const ArrowField& field = schema.fields[*position];
          if (column_detail::accepts(line.kind, field)) return;
          found.push_back(OtherKindColumn{*position, std::string(line.name), field.type_name(),
                                          std::string(column_detail::accepted_names(line.kind))});
        };
        (check(column), ...);
      },
      table);
  std::ranges::sort(found, {}, &OtherKindColumn::position);
  return found;
}

// Whether `schema` holds every column `table` needs: with `rows`, also those a file with rows
// needs.
template <class Table>
bool has_needed_columns(const ArrowSchema& schema, const Table& table, bool rows) {
  return std::apply(
      [&](const auto&... line) {
        return (((!column_detail::required(line.need) &&
                  !(rows && line.need == Need::KeyWhenRows)) ||
                 schema.find(line.name)) &&
                ...);
      },
      table);
}

// Whether some batch of `reader` holds a row, by the batch headers alone.
brindel::expected<bool, ArrowReadError> holds_rows(const ArrowFileReader& reader);

// Checks the file against `table` before any batch is decoded: a column the table needs that
// is missing (one that only a file with rows needs, when a batch header states rows) comes
// before columns of another kind.
template <class Table>
brindel::expected<void, ColumnReadFailure> check_columns(const ArrowFileReader& reader,
                                                         const Table& table) {
  using Failure = ColumnReadFailure;
  const ArrowSchema& schema = reader.schema();
  if (!has_needed_columns(schema, table, false)) {
    return brindel::fail(Failure{Failure::Kind::MissingColumn, {}, {}});
  }
  if (!has_needed_columns(schema, table, true)) {
    auto rows = holds_rows(reader);
    if (!rows) return brindel::fail(Failure{Failure::Kind::UnreadableBatch, rows.error(), {}});
    if (*rows) return brindel::fail(Failure{Failure::Kind::MissingColumn, {}, {}});
  }
  if (auto other = find_other_kinds(schema, table); !other.empty()) {
    return brindel::fail(Failure{Failure::Kind::OtherKind, {}, std::move(other)});
  }
  return {};
}

// Reads every batch of `reader` in file order and hands each row that the table does not
// skip to visit(const Row&), the one Row object refilled row after row (text views in it are
// valid while the visit lasts). Columns are looked up once, before any batch is read, as the
// first schema field of exactly the column's name, and checked as check_columns does.
// on_batch(index, batch), called before the rows of each batch, lets a caller size its
// storage.
template <class Row, class Table, class Visit, class OnBatch>
brindel::expected<void, ColumnReadFailure> read_columns(const ArrowFileReader& reader,
                                                        const Table& table, Visit&& visit,
                                                        OnBatch&& on_batch) {
  using Failure = ColumnReadFailure;
  if (auto checked = check_columns(reader, table); !checked) {
    return brindel::fail(std::move(checked.error()));
  }
  constexpr size_t kCount = std::tuple_size_v<Table>;
  std::array<std::optional<size_t>, kCount> positions;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((positions[I] = find_column(reader, std::get<I>(table).name)), ...);
  }
  (std::make_index_sequence<kCount>{});

  Row row{};
  for (size_t b = 0; b < reader.batch_count(); ++b) {
    auto batch = reader.read_batch(b);
    if (!batch) {
      return brindel::fail(Failure{Failure::Kind::UnreadableBatch, std::move(batch.error()), {}});
    }
    on_batch(b, *batch);
    const size_t rows = batch_row_count(*batch);
    for (size_t r = 0; r < rows; ++r) {
      const bool kept = [&]<size_t... I>(std::index_sequence<I...>) {
        return (column_detail::fill(*batch, positions[I], std::get<I>(table), r, row) && ...);
      }
      (std::make_index_sequence<kCount>{});
      if (kept) visit(std::as_const(row));
    }
  }
  return {};
}

template <class Row, class Table, class Visit>
brindel::expected<void, ColumnReadFailure> read_columns(const ArrowFileReader& reader,
                                                        const Table& table, Visit&& visit) {
  return read_columns<Row>(reader, table, std::forward<Visit>(visit), [](size_t, const auto&) {});
}

}  // namespace mirrock
