/*
 * Derives from an ArrowField the type name used in messages and the array kind the decoder reads
 * it as. Only 32-bit integers, signed 64-bit integers, day-based dates, doubles, UTF-8, bool and
 * null get a kind other than Other, and a dictionary-encoded field is always Other.
 * ArrowSchema::find is a linear scan that returns the first match, so duplicate names resolve to
 * the lowest index.
 */
#include "mirrock/src/ipc/arrow_schema.hpp"

#include "brindel/src/utf8.hpp"

namespace mirrock {
namespace {

ArrayKind int_kind(int32_t bit_width, bool is_signed) {
  if (bit_width == 32) {
    return is_signed ? ArrayKind::Int32 : ArrayKind::UInt32;
  }
  // Any other width or signedness, for example uint64 or int16, is read as Other.
  return bit_width == 64 && is_signed ? ArrayKind::Int64 : ArrayKind::Other;
}

std::string int_name(int32_t bit_width, bool is_signed) {
  // For example, width 64 unsigned gives "uint64".
  return (is_signed ? "int" : "uint") + std::to_string(bit_width);
}

const char* time_unit_name(int32_t unit) {
  switch (unit) {
    case 0:
      return "s";
    case 1:
      return "ms";
    case 2:
      return "us";
    case 3:
      return "ns";
    default:
      // Unit codes outside 0 to 3 print as "?".
      return "?";
  }
}

// ", tz={zone}" for a zoned timestamp. The zone is the writer's text: a hostile one is cut, so
// that a message stays one short line.
std::string zone_suffix(std::string_view zone) {
  constexpr size_t kLongestShown = 64;
  if (zone.empty()) return "";
  // Long zone texts are passed through brindel::shortened with a limit of kLongestShown.
  return ", tz=" + brindel::shortened(zone, kLongestShown);
}

std::string float_name(int32_t precision) {
  switch (precision) {
    case 0:
      return "float16";
    case 1:
      return "float32";
    case 2:
      return "float64";
    default:
      return "floating point";
  }
}

// The name of the field's value type, dictionary encoding aside.
std::string value_type_name(const ArrowField& field) {
  switch (field.type) {
    case TypeId::None:
      return "none";
    case TypeId::Null:
      return "null";
    case TypeId::Int:
      return int_name(field.bit_width, field.is_signed);
    case TypeId::FloatingPoint:
      return float_name(field.precision);
    case TypeId::Binary:
      return "binary";
    case TypeId::Utf8:
      return "utf8";
    case TypeId::Bool:
      return "bool";
    case TypeId::Decimal:
      return "decimal";
    case TypeId::Date:
      // Unit 0 counts days and is named date32; every other unit is named date64.
      return field.date_unit == 0 ? "date32" : "date64";
    case TypeId::Time:
      // Width 64 with unit 3, for example, gives "time64[ns]".
      return "time" + std::to_string(field.bit_width) + "[" + time_unit_name(field.time_unit) + "]";
    case TypeId::Timestamp:
      // A microsecond timestamp in zone UTC gives "timestamp[us, tz=UTC]", and one without a zone
      // gives "timestamp[us]".
      return std::string("timestamp[") + time_unit_name(field.time_unit) +
             zone_suffix(field.timezone) + "]";
    case TypeId::Interval:
      return "interval";
    case TypeId::List:
      return "list";
    case TypeId::Struct:
      return "struct";
    case TypeId::Union:
      return "union";
    case TypeId::FixedSizeBinary:
      return "fixed_size_binary";
    case TypeId::FixedSizeList:
      return "fixed_size_list";
    case TypeId::Map:
      return "map";
    case TypeId::Duration:
      return std::string("duration[") + time_unit_name(field.time_unit) + "]";
    case TypeId::LargeBinary:
      return "large_binary";
    case TypeId::LargeUtf8:
      return "large_utf8";
    case TypeId::LargeList:
      return "large_list";
    case TypeId::RunEndEncoded:
      return "run_end_encoded";
    case TypeId::BinaryView:
      return "binary_view";
    case TypeId::Utf8View:
      return "utf8_view";
    case TypeId::ListView:
      return "list_view";
    case TypeId::LargeListView:
      return "large_list_view";
  }
  // Reached only for a TypeId value outside the named enumerators.
  return "unknown";
}

}  // namespace

std::string ArrowField::type_name() const {
  const std::string value = value_type_name(*this);
  return dictionary_encoded ? "dictionary<" + value + ">" : value;
}

ArrayKind ArrowField::kind() const {
  if (dictionary_encoded) {
    return ArrayKind::Other;
  }
  switch (type) {
    case TypeId::Null:
      return ArrayKind::Null;
    case TypeId::Utf8:
      return ArrayKind::Utf8;
    case TypeId::Int:
      return int_kind(bit_width, is_signed);
    case TypeId::Date:
      // Day-based dates are decoded as plain 32-bit integers; millisecond dates are left as Other.
      return date_unit == 0 ? ArrayKind::Int32 : ArrayKind::Other;
    case TypeId::FloatingPoint:
      // Only precision 2, double, is decoded; half and single precision are Other.
      return precision == 2 ? ArrayKind::Float64 : ArrayKind::Other;
    case TypeId::Bool:
      return ArrayKind::Bool;
    default:
      return ArrayKind::Other;
  }
}

std::optional<size_t> ArrowSchema::find(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace mirrock
