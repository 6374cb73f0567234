#pragma once
// The schema of an Arrow IPC file: its fields with names and the type details the reader needs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirrock/src/ipc/column_view.hpp"

namespace mirrock {

// The Arrow type ids as they appear in file metadata.
enum class TypeId : uint8_t {
  None = 0,
  Null,
  Int,
  FloatingPoint,
  Binary,
  Utf8,
  Bool,
  Decimal,
  Date,
  Time,
  Timestamp,
  Interval,
  List,
  Struct,
  Union,
  FixedSizeBinary,
  FixedSizeList,
  Map,
  Duration,
  LargeBinary,
  LargeUtf8,
  LargeList,
  RunEndEncoded,
  BinaryView,
  Utf8View,
  ListView,
  LargeListView,
};

struct ArrowField {
  std::string name;
  TypeId type = TypeId::None;
  // Int and Time: bit width (and signedness); FloatingPoint: 0 half, 1 single, 2 double;
  // Date: 0 days, 1 milliseconds; Time, Timestamp, Duration: 0 s, 1 ms, 2 us, 3 ns;
  // Union: 0 sparse, 1 dense.
  int32_t bit_width = 0;
  bool is_signed = false;
  int32_t precision = 0;
  int32_t date_unit = 1;
  int32_t time_unit = 0;
  int32_t union_mode = 0;
  // Timestamp: the zone its values are in, empty for none.
  std::string timezone;
  // Dictionary-encoded: the batch holds integer indices, never the values.
  bool dictionary_encoded = false;
  std::vector<ArrowField> children;

  // The kind the reader decodes this field's top-level array as.
  ArrayKind kind() const;
  // The type as Arrow names it, for messages: "int64", "large_utf8", "timestamp[ms]",
  // "timestamp[us, tz=UTC]", "dictionary<utf8>".
  std::string type_name() const;
};

struct ArrowSchema {
  std::vector<ArrowField> fields;

  // Position of the first field whose name equals `name` byte for byte.
  std::optional<size_t> find(std::string_view name) const;
};

}  // namespace mirrock
