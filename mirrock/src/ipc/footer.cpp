/*
 * Parses the footer flatbuffer into a Footer: the root's field 1 is read as the schema through a
 * recursive walk over field tables, and its field 3 as a vector of 24-byte block structs. Errors
 * the walk finds itself, such as depth, cycles or type ids, travel in SchemaWalk and are returned
 * as they are. Out-of-bounds offsets show only through the buffer's ok() flag, which parse_footer
 * tests before looking at the schema result and again after reading the blocks.
 */
#include "mirrock/src/ipc/footer.hpp"

#include "brindel/src/expected.hpp"
#include "mirrock/src/ipc/flatbuffer.hpp"

namespace mirrock {
namespace {

// Guards against cyclic or absurdly deep type trees in hostile metadata.
constexpr int kMaxNesting = 64;
// Type ids above this last enumerator, and 0, are refused as unsupported.
constexpr uint8_t kLastTypeId = static_cast<uint8_t>(TypeId::LargeListView);
// Each block struct holds an int64 at byte 0, an int32 at 8 and an int64 at 16, as read_blocks
// reads them.
constexpr uint64_t kBlockSize = 24;

// Every field of an acyclic schema takes at least four footer bytes, so a walk that
// needs more fields than that is following a cycle.
struct SchemaWalk {
  uint64_t field_budget = 0;
  ArrowReadError error;

  // Charges count fields against the budget, so the whole walk accepts at most bytes / 4 fields;
  // with a 400-byte footer the 101st field fails.
  bool take(uint64_t count) {
    if (count > field_budget) {
      return fail(ArrowReadError::invalid("schema field tree is cyclic or too large"));
    }
    field_budget -= count;
    return true;
  }
  bool fail(ArrowReadError why) {
    error = std::move(why);
    return false;
  }
};

// Reads the parameters of the type tables that carry them; the fallbacks stand for fields the
// writer left out, and other types keep the field's defaults.
void read_type_details(const FbTable& type, ArrowField& field) {
  switch (field.type) {
    case TypeId::Int:
      field.bit_width = type.i32(0, 0);
      field.is_signed = type.flag(1, false);
      break;
    case TypeId::FloatingPoint:
      field.precision = type.i16(0, 0);
      break;
    case TypeId::Date:
      field.date_unit = type.i16(0, 1);
      break;
    case TypeId::Time:
      field.time_unit = type.i16(0, 1);
      field.bit_width = type.i32(1, 32);
      break;
    case TypeId::Timestamp:
      field.time_unit = type.i16(0, 0);
      field.timezone = type.string(1);
      break;
    case TypeId::Duration:
      field.time_unit = type.i16(0, 1);
      break;
    case TypeId::Union:
      field.union_mode = type.i16(0, 0);
      break;
    default:
      break;
  }
}

bool read_field(const FbTable& table, int depth, SchemaWalk& walk, ArrowField& field) {
  if (!table.present()) {
    return walk.fail(ArrowReadError::invalid("schema field missing"));
  }
  if (depth > kMaxNesting) {
    return walk.fail(ArrowReadError::invalid("schema nested too deeply"));
  }
  field.name = std::string(table.string(0));
  // An absent type reads as 0 and is refused like an id past kLastTypeId, so only defined TypeId
  // values are cast.
  const uint8_t type_id = table.u8(2, 0);
  if (type_id == 0 || type_id > kLastTypeId) {
    return walk.fail(
        ArrowReadError::unsupported("unsupported field type " + std::to_string(type_id)));
  }
  field.type = static_cast<TypeId>(type_id);
  read_type_details(table.table(3), field);
  // Only whether a dictionary table is present is kept, not its contents.
  field.dictionary_encoded = table.table(4).present();
  const FbVector children = table.vector(5, 4);
  // Children are charged before the resize, so a forged child count cannot allocate more entries
  // than the budget allows.
  if (!walk.take(children.size())) {
    return false;
  }
  field.children.resize(children.size());
  for (uint64_t i = 0; i < field.children.size(); ++i) {
    if (!read_field(children.table(i), depth + 1, walk, field.children[i])) {
      return false;
    }
  }
  return true;
}

brindel::expected<ArrowSchema, ArrowReadError> read_schema(const FbTable& table, uint64_t bytes) {
  if (!table.present()) {
    return brindel::fail(ArrowReadError::invalid("footer has no schema"));
  }
  // A nonzero field 0 is refused as big-endian; an absent field reads as 0 and passes.
  if (table.i16(0, 0) != 0) {
    return brindel::fail(ArrowReadError::unsupported("big-endian files are not supported"));
  }
  const FbVector fields = table.vector(1, 4);
  ArrowSchema schema;
  // The budget comes from the footer's size: 1024 bytes allow 256 fields over all levels.
  SchemaWalk walk{bytes / 4, {}};
  if (!walk.take(fields.size())) {
    return brindel::fail(std::move(walk.error));
  }
  schema.fields.resize(fields.size());
  for (uint64_t i = 0; i < schema.fields.size(); ++i) {
    if (!read_field(fields.table(i), 0, walk, schema.fields[i])) {
      return brindel::fail(std::move(walk.error));
    }
  }
  return schema;
}

std::vector<BatchBlock> read_blocks(const FbVector& blocks) {
  std::vector<BatchBlock> out(blocks.size());
  for (uint64_t i = 0; i < blocks.size(); ++i) {
    out[i] = BatchBlock{blocks.field<int64_t>(i, 0), blocks.field<int32_t>(i, 8),
                        blocks.field<int64_t>(i, 16)};
  }
  return out;
}

}  // namespace

brindel::expected<Footer, ArrowReadError> parse_footer(std::span<const uint8_t> bytes) {
  const FbBuffer buffer(bytes);
  const FbTable root = buffer.root();
  if (!root.present()) {
    return brindel::fail(ArrowReadError::invalid("corrupt footer"));
  }
  auto schema = read_schema(root.table(1), bytes.size());
  // Tested before the schema result, since an out-of-bounds offset can surface in the walk as a
  // missing field; the file is then reported as corrupt instead of with that secondary error.
  if (!buffer.ok()) {
    return brindel::fail(ArrowReadError::invalid("corrupt footer"));
  }
  if (!schema) {
    return brindel::fail(std::move(schema.error()));
  }
  Footer footer{std::move(*schema), read_blocks(root.vector(3, kBlockSize))};
  // Block fields read as 0 when out of bounds but mark the buffer, so a bad block vector is caught
  // here.
  if (!buffer.ok()) {
    return brindel::fail(ArrowReadError::invalid("corrupt footer"));
  }
  return footer;
}

}  // namespace mirrock
