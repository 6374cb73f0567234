/*
 * Builds one-vector columns and maps each type to the value vector its cells come from. `length`
 * adds the sizes of all vectors and the null count, so a column filled by one builder reports that
 * builder's cell count. In `cells_of`, every type not named falls through to `Ints`, which covers
 * the integer, date, time, decimal, fixed-size binary and nested kinds.
 */
#include "tools/arrow_writer/arrow_table.hpp"

namespace arrow_writer {

size_t Column::length() const {
  return ints.size() + floats.size() + texts.size() + bools.size() + nulls;
}

Column ints(std::vector<std::optional<int64_t>> cells) {
  Column c;
  c.ints = std::move(cells);
  return c;
}
Column floats(std::vector<std::optional<double>> cells) {
  Column c;
  c.floats = std::move(cells);
  return c;
}
Column texts(std::vector<std::optional<std::string>> cells) {
  Column c;
  c.texts = std::move(cells);
  return c;
}
Column bools(std::vector<std::optional<bool>> cells) {
  Column c;
  c.bools = std::move(cells);
  return c;
}
Column nulls(size_t count, std::optional<int64_t> recorded_nulls) {
  Column c;
  c.nulls = count;
  c.recorded_nulls = recorded_nulls;
  return c;
}

Cells cells_of(Type type) {
  switch (type) {
    case Type::Null:
      return Cells::Nulls;
    case Type::Bool:
      return Cells::Bools;
    case Type::Float16:
    case Type::Float32:
    case Type::Float64:
      return Cells::Floats;
    case Type::Utf8:
    case Type::LargeUtf8:
    case Type::Utf8View:
    case Type::Binary:
    case Type::LargeBinary:
    case Type::DictionaryUtf8:
      return Cells::Texts;
    default:
      return Cells::Ints;
  }
}

}  // namespace arrow_writer
