/*
 * Builds the Arrow Schema flatbuffer table for a writer Schema. encode_schema walks the fields in
 * order. For each one, encode_field gets a TypeInfo from type_info, which sends temporal, nested
 * and integer kinds to their own helpers. field() then assembles the Field table, and a
 * DictionaryUtf8 column also gets a dictionary table. Type parameters are fixed per Type: no
 * width, precision, unit or child type is taken from the Field. So two columns of the same Type
 * encode alike except for name and dictionary id.
 */
#include "tools/arrow_writer/schema_encoder.hpp"

#include <string>
#include <vector>

namespace arrow_writer {
namespace {

// Type ids of the file metadata.
enum TypeId : uint8_t {
  // These values go into the Field's type-id slot, so they must match the reader's numbering; 22
  // and 23 are not used by this encoder.
  kNull = 1,
  kInt = 2,
  kFloatingPoint = 3,
  kBinary = 4,
  kUtf8 = 5,
  kBool = 6,
  kDecimal = 7,
  kDate = 8,
  kTime = 9,
  kTimestamp = 10,
  kInterval = 11,
  kList = 12,
  kStruct = 13,
  kUnion = 14,
  kFixedSizeBinary = 15,
  kFixedSizeList = 16,
  kMap = 17,
  kDuration = 18,
  kLargeBinary = 19,
  kLargeUtf8 = 20,
  kLargeList = 21,
  kUtf8View = 24,
};

// This is what type_info hands to field(): the id for slot 2, the type's own table for slot 3, and
// the child fields. Default-constructed, it is a Null type with an empty table.
struct TypeInfo {
  uint8_t id = kNull;
  FbRef table = fb_table();
  std::vector<FbRef> children;
};

// Integer type table: slot 0 holds the bit width and slot 1 the sign flag as 1 or 0. It is also
// used as the index type of a dictionary.
FbRef int_type(int32_t bits, bool is_signed) {
  FbRef t = fb_table();
  fb_scalar<int32_t>(t, 0, bits);
  fb_scalar<uint8_t>(t, 1, is_signed ? 1 : 0);
  return t;
}

// A table with one int16 scalar set; the float, date, time, timestamp, duration, interval and
// union tables start from it.
FbRef short_type(int slot, int16_t value) {
  FbRef t = fb_table();
  fb_scalar<int16_t>(t, slot, value);
  return t;
}

// Field slots: 0 is the name, 1 the nullable flag, 2 the type id that says how slot 3 is read, and
// 5 the child fields. Slot 4 is left for the dictionary that encode_field adds. The children
// vector is written even when it is empty.
FbRef field(const std::string& name, uint8_t id, FbRef type, std::vector<FbRef> children,
            bool nullable = true) {
  FbRef f = fb_table();
  fb_child(f, 0, fb_string(name));
  fb_scalar<uint8_t>(f, 1, nullable ? 1 : 0);
  fb_scalar<uint8_t>(f, 2, id);
  fb_child(f, 3, std::move(type));
  fb_child(f, 5, fb_tables(std::move(children)));
  return f;
}

FbRef int32_field(const std::string& name) {
  return field(name, kInt, int_type(32, true), {});
}
FbRef utf8_field(const std::string& name, bool nullable = true) {
  return field(name, kUtf8, fb_table(), {}, nullable);
}

// Int32, and every Type not matched in type_info, ends up at the 32-bit signed default.
TypeInfo integer_type_info(Type type) {
  switch (type) {
    case Type::Int8:
      return {kInt, int_type(8, true), {}};
    case Type::Int16:
      return {kInt, int_type(16, true), {}};
    case Type::Int64:
      return {kInt, int_type(64, true), {}};
    case Type::UInt8:
      return {kInt, int_type(8, false), {}};
    case Type::UInt16:
      return {kInt, int_type(16, false), {}};
    case Type::UInt32:
      return {kInt, int_type(32, false), {}};
    case Type::UInt64:
      return {kInt, int_type(64, false), {}};
    default:
      return {kInt, int_type(32, true), {}};
  }
}

TypeInfo temporal_type_info(Type type) {
  switch (type) {
    case Type::Date32:
      return {kDate, short_type(0, 0), {}};
    case Type::Date64:
      return {kDate, short_type(0, 1), {}};
    case Type::Timestamp:
      return {kTimestamp, short_type(0, 1), {}};
    // Unlike Timestamp, this writes 2 in slot 0 and the zone string in slot 1.
    case Type::TimestampUtc: {
      FbRef t = short_type(0, 2);
      fb_child(t, 1, fb_string("UTC"));
      return {kTimestamp, t, {}};
    }
    case Type::Time32: {
      FbRef t = short_type(0, 1);
      fb_scalar<int32_t>(t, 1, 32);
      return {kTime, t, {}};
    }
    case Type::Duration:
      return {kDuration, short_type(0, 1), {}};
    // From type_info, only IntervalMonths reaches this case.
    default:
      return {kInterval, short_type(0, 0), {}};
  }
}

// Children are fixed: a list item is always a nullable int32, and a struct always has a:int32 and
// b:utf8.
TypeInfo nested_type_info(Type type) {
  switch (type) {
    case Type::List:
      return {kList, fb_table(), {int32_field("item")}};
    case Type::LargeList:
      return {kLargeList, fb_table(), {int32_field("item")}};
    case Type::FixedSizeList: {
      FbRef t = fb_table();
      fb_scalar<int32_t>(t, 0, 2);
      return {kFixedSizeList, t, {int32_field("item")}};
    }
    case Type::Struct:
      return {kStruct, fb_table(), {int32_field("a"), utf8_field("b")}};
    // Map has a single non-nullable entries struct; its key is non-nullable utf8 and its value
    // nullable int32.
    case Type::Map: {
      FbRef entries = field("entries", kStruct, fb_table(),
                            {utf8_field("key", false), int32_field("value")}, false);
      return {kMap, fb_table(), {entries}};
    }
    // SparseUnion and DenseUnion land here; dense writes 1 in slot 0 and sparse writes 0.
    default: {
      FbRef t = short_type(0, type == Type::DenseUnion ? 1 : 0);
      std::string ids;
      // Type ids 0 and 1, one per child, are copied as raw 4-byte ints in host byte order.
      for (int32_t id : {0, 1}) ids.append(reinterpret_cast<const char*>(&id), 4);
      fb_child(t, 1, fb_raw_vector(ids, 2));
      return {kUnion, t, {int32_field("i"), utf8_field("s")}};
    }
  }
}

TypeInfo type_info(Type type) {
  switch (type) {
    case Type::Null:
      return {kNull, fb_table(), {}};
    case Type::Bool:
      return {kBool, fb_table(), {}};
    case Type::Float16:
      return {kFloatingPoint, short_type(0, 0), {}};
    case Type::Float32:
      return {kFloatingPoint, short_type(0, 1), {}};
    case Type::Float64:
      return {kFloatingPoint, short_type(0, 2), {}};
    // Every Decimal128 column gets the same 18, 2 and 128 in slots 0 to 2.
    case Type::Decimal128: {
      FbRef t = fb_table();
      fb_scalar<int32_t>(t, 0, 18);
      fb_scalar<int32_t>(t, 1, 2);
      fb_scalar<int32_t>(t, 2, 128);
      return {kDecimal, t, {}};
    }
    case Type::FixedSizeBinary: {
      FbRef t = fb_table();
      fb_scalar<int32_t>(t, 0, 4);
      return {kFixedSizeBinary, t, {}};
    }
    case Type::Utf8:
    // A dictionary column's type is its value type, utf8; encode_field adds the index part.
    case Type::DictionaryUtf8:
      return {kUtf8, fb_table(), {}};
    case Type::LargeUtf8:
      return {kLargeUtf8, fb_table(), {}};
    case Type::Utf8View:
      return {kUtf8View, fb_table(), {}};
    case Type::Binary:
      return {kBinary, fb_table(), {}};
    case Type::LargeBinary:
      return {kLargeBinary, fb_table(), {}};
    case Type::Date32:
    case Type::Date64:
    case Type::Timestamp:
    case Type::TimestampUtc:
    case Type::Time32:
    case Type::Duration:
    case Type::IntervalMonths:
      return temporal_type_info(type);
    case Type::List:
    case Type::LargeList:
    case Type::FixedSizeList:
    case Type::Struct:
    case Type::Map:
    case Type::SparseUnion:
    case Type::DenseUnion:
      return nested_type_info(type);
    default:
      return integer_type_info(type);
  }
}

// position is the column index, so dictionary ids are unique within one schema. Example: a
// DictionaryUtf8 column at index 2 gets id 2 with signed int32 indices.
FbRef encode_field(const Field& f, size_t position) {
  TypeInfo info = type_info(f.type);
  FbRef out = field(f.name, info.id, info.table, std::move(info.children));
  if (f.type == Type::DictionaryUtf8) {
    FbRef dictionary = fb_table();
    fb_scalar<int64_t>(dictionary, 0, static_cast<int64_t>(position));
    fb_child(dictionary, 1, int_type(32, true));
    fb_child(out, 4, dictionary);
  }
  return out;
}

}  // namespace

// Fields keep schema order; only slot 1, the field vector, is set on the Schema table.
FbRef encode_schema(const Schema& schema) {
  std::vector<FbRef> fields;
  for (size_t i = 0; i < schema.size(); ++i) fields.push_back(encode_field(schema[i], i));
  FbRef out = fb_table();
  fb_child(out, 1, fb_tables(std::move(fields)));
  return out;
}

}  // namespace arrow_writer
