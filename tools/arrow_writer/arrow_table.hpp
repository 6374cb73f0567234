#pragma once
// Columns of optional values for writing Arrow IPC files in tests and tools.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arrow_writer {

// Every kind the writer can produce. The nested and exotic kinds take their cells from
// `ints` (a cell v becomes, for example, the list [v, v] or the struct {a: v, b: "v"}).
enum class Type {
  Null,
  Bool,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float16,
  Float32,
  Float64,
  Date32,
  Date64,
  Timestamp,
  TimestampUtc,  // microseconds, in the zone "UTC"
  Time32,
  Duration,
  IntervalMonths,
  Decimal128,
  FixedSizeBinary,
  Utf8,
  LargeUtf8,
  Utf8View,
  Binary,
  LargeBinary,
  DictionaryUtf8,
  List,
  LargeList,
  FixedSizeList,
  Struct,
  Map,
  SparseUnion,
  DenseUnion,
};

struct Field {
  std::string name;
  Type type = Type::Int32;
};
using Schema = std::vector<Field>;

// One column of one batch: the vector that matches the field's type holds the cells
// (ints: integer, date, time and nested kinds; floats: Float16/32/64; texts: text, binary
// and dictionary kinds; bools: Bool; Null uses `null_count` cells).
struct Column {
  std::vector<std::optional<int64_t>> ints;
  std::vector<std::optional<double>> floats;
  std::vector<std::optional<std::string>> texts;
  std::vector<std::optional<bool>> bools;
  size_t nulls = 0;
  // The null count recorded for a Null column, which writers disagree on (its length, 0 or
  // unset); its length when not given.
  std::optional<int64_t> recorded_nulls;

  size_t length() const;
};
using Batch = std::vector<Column>;

Column ints(std::vector<std::optional<int64_t>> cells);
Column floats(std::vector<std::optional<double>> cells);
Column texts(std::vector<std::optional<std::string>> cells);
Column bools(std::vector<std::optional<bool>> cells);
Column nulls(size_t count, std::optional<int64_t> recorded_nulls = std::nullopt);

// Which value vector a type reads its cells from.
enum class Cells { Ints, Floats, Texts, Bools, Nulls };
Cells cells_of(Type type);

}  // namespace arrow_writer
