#include "mirrock/src/ipc/arrow_schema.hpp"

namespace mirrock {
namespace {

ArrayKind int_kind(int32_t bit_width, bool is_signed) {
  if (bit_width == 32) {
    return is_signed ? ArrayKind::Int32 : ArrayKind::UInt32;
  }
  return bit_width == 64 && is_signed ? ArrayKind::Int64 : ArrayKind::Other;
}

}  // namespace

ArrayKind ArrowField::kind() const {
  if (dictionary_encoded) {
    return ArrayKind::Other;
  }
  switch (type) {
    case TypeId::Utf8:
      return ArrayKind::Utf8;
    case TypeId::Int:
      return int_kind(bit_width, is_signed);
    case TypeId::Date:
      return date_unit == 0 ? ArrayKind::Int32 : ArrayKind::Other;
    case TypeId::FloatingPoint:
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
