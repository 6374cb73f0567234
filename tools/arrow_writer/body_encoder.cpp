/*
 * Encodes one record batch body in Arrow's order: each column appends its field node and then its
 * buffers, and nested kinds then append their children's nodes and buffers depth first.
 * `BodyBuilder` collects these in `out`, and each buffer is padded to 8 bytes so the next one
 * starts aligned. `encode_column` picks the layout for each field's type, and `encode_body` walks
 * the schema in order, passing the column's dictionary when there is one.
 */
#include "tools/arrow_writer/body_encoder.hpp"

#include <cstring>
#include <optional>

namespace arrow_writer {
namespace {

using Ints = std::vector<std::optional<int64_t>>;
using Texts = std::vector<std::optional<std::string>>;

class BodyBuilder {
 public:
  EncodedBody out;

  void node(size_t length, int64_t nulls) {
    out.nodes.push_back({static_cast<int64_t>(length), nulls});
  }
  // Appends a buffer padded to eight bytes and returns its index.
  int64_t buffer(const std::string& data) {
    // The recorded length excludes padding: 5 bytes at offset 0 give the span {0, 5}, and the next
    // buffer starts at 8.
    const auto offset = static_cast<int64_t>(out.bytes.size());
    out.bytes += data;
    out.bytes.append((8 - data.size() % 8) % 8, '\0');
    out.buffers.push_back({offset, static_cast<int64_t>(data.size())});
    return static_cast<int64_t>(out.buffers.size()) - 1;
  }

  // Validity bitmap (empty without nulls) and the node; returns the null count.
  template <class Cells>
  size_t validity_and_node(const Cells& cells) {
    // Bit i, counted from the low bit of byte i / 8, is set for a present cell: [1, null, 3] gives
    // the byte 0x05 and one null.
    std::string bits((cells.size() + 7) / 8, '\0');
    size_t nulls = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i]) {
        bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
      } else {
        ++nulls;
      }
    }
    node(cells.size(), static_cast<int64_t>(nulls));
    // Without nulls, a zero-length buffer still takes the validity slot, so the buffer count per
    // column never changes.
    const int64_t index = buffer(nulls == 0 ? std::string() : bits);
    if (nulls > 0 && out.first_null_validity < 0) out.first_null_validity = index;
    return nulls;
  }

  template <class T>
  static void append(std::string& data, T value) {
    data.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }

  template <class T>
  void fixed_ints(const Ints& cells) {
    validity_and_node(cells);
    std::string data;
    // Nulls are written as 0. The cast keeps the low bits, so unsigned kinds share the signed
    // writers of the same width.
    for (const auto& cell : cells) append<T>(data, static_cast<T>(cell.value_or(0)));
    buffer(data);
  }

  void decimal(const Ints& cells) {
    validity_and_node(cells);
    std::string data;
    for (const auto& cell : cells) {
      // A 128-bit little-endian two's-complement value: the low word is the cell and the high word
      // is its sign extension, so -5 gives a high word of -1.
      const int64_t low = cell.value_or(0);
      append<int64_t>(data, low);
      append<int64_t>(data, low < 0 ? -1 : 0);
    }
    buffer(data);
  }

  void float_values(Type type, const std::vector<std::optional<double>>& cells) {
    validity_and_node(cells);
    std::string data;
    for (const auto& cell : cells) {
      const double v = cell.value_or(0.0);
      if (type == Type::Float64) append<double>(data, v);
      if (type == Type::Float32) append<float>(data, static_cast<float>(v));
      // Half floats are never decoded here; a truncated integer keeps the layout right.
      if (type == Type::Float16) append<uint16_t>(data, static_cast<uint16_t>(v));
    }
    buffer(data);
  }

  void bool_values(const std::vector<std::optional<bool>>& cells) {
    validity_and_node(cells);
    // The values bitmap is separate from validity; null cells are written as false.
    std::string bits((cells.size() + 7) / 8, '\0');
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].value_or(false)) bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
    }
    buffer(bits);
  }

  template <class Offset>
  void text_values(const Texts& cells) {
    validity_and_node(cells);
    std::string offsets;
    std::string data;
    // Offsets are running byte totals starting at 0, and a null adds nothing: ["ab", null, "cde"]
    // gives [0, 2, 2, 5] and the data "abcde".
    append<Offset>(offsets, 0);
    for (const auto& cell : cells) {
      if (cell) data += *cell;
      append<Offset>(offsets, static_cast<Offset>(data.size()));
    }
    const int64_t index = buffer(offsets);
    // Only 32-bit offsets are recorded, because `set_offset` in the writer writes 4-byte values.
    if (sizeof(Offset) == 4 && out.first_text_offsets < 0) {
      out.first_text_offsets = index;
      out.first_text_rows = static_cast<int64_t>(cells.size());
    }
    buffer(data);
  }

  // 16-byte views: texts of up to 12 bytes inline, longer ones as prefix, buffer 0 and offset
  // into the one data buffer that follows.
  void view_values(const Texts& cells) {
    validity_and_node(cells);
    std::string views;
    std::string data;
    for (const auto& cell : cells) {
      // A null cell becomes an empty inline view of length 0.
      const std::string text = cell.value_or("");
      append<int32_t>(views, static_cast<int32_t>(text.size()));
      if (text.size() <= 12) {
        views += text;
        views.append(12 - text.size(), '\0');
        continue;
      }
      // A 20-byte text stored at data offset 0 becomes the length 20, its first 4 bytes, buffer
      // index 0 and offset 0.
      views += text.substr(0, 4);
      append<int32_t>(views, 0);
      append<int32_t>(views, static_cast<int32_t>(data.size()));
      data += text;
    }
    buffer(views);
    // The data buffer is written even when empty, so each view column has one variadic buffer,
    // counted below.
    buffer(data);
    out.variadic_counts.push_back(1);
  }

  void dictionary_indices(const Texts& cells, const std::map<std::string, int32_t>& dictionary) {
    Ints indices;
    for (const auto& cell : cells) {
      const auto it = cell ? dictionary.find(*cell) : dictionary.end();
      // Null cells and texts missing from the dictionary both become null indices.
      indices.push_back(it == dictionary.end() ? std::nullopt : std::optional<int64_t>(it->second));
    }
    fixed_ints<int32_t>(indices);
  }

  template <class Offset>
  void list_values(const Ints& cells) {
    validity_and_node(cells);
    std::string offsets;
    Ints items;
    append<Offset>(offsets, 0);
    for (const auto& cell : cells) {
      // Each present cell v adds [v, v] and a null adds an empty list: [7, null, 9] gives offsets
      // [0, 2, 2, 4] and items [7, 7, 9, 9].
      if (cell) items.insert(items.end(), {cell, cell});
      append<Offset>(offsets, static_cast<Offset>(items.size()));
    }
    buffer(offsets);
    fixed_ints<int32_t>(items);
  }

  void fixed_size_list(const Ints& cells) {
    validity_and_node(cells);
    Ints items;
    // A fixed-size list needs two child slots for every row, so a null cell still adds two items,
    // both null.
    for (const auto& cell : cells) items.insert(items.end(), {cell, cell});
    fixed_ints<int32_t>(items);
  }

  static Texts as_texts(const Ints& cells) {
    Texts texts;
    for (const auto& cell : cells) {
      texts.push_back(cell ? std::optional(std::to_string(*cell)) : std::nullopt);
    }
    return texts;
  }

  void struct_values(const Ints& cells) {
    validity_and_node(cells);
    // The struct has two children after its own validity: the cell as int32 and the cell as
    // decimal text, each with its own node and validity.
    fixed_ints<int32_t>(cells);
    text_values<int32_t>(as_texts(cells));
  }

  void map_values(const Ints& cells) {
    validity_and_node(cells);
    std::string offsets;
    Ints values;
    append<int32_t>(offsets, 0);
    for (const auto& cell : cells) {
      // Each present cell is one map entry and a null is an empty map: [4, null] gives offsets [0,
      // 1, 1].
      if (cell) values.push_back(cell);
      append<int32_t>(offsets, static_cast<int32_t>(values.size()));
    }
    buffer(offsets);
    // The entries struct node has no nulls and an empty validity buffer, followed by the key child
    // (text) and the value child (int32).
    node(values.size(), 0);
    buffer("");
    text_values<int32_t>(as_texts(values));
    fixed_ints<int32_t>(values);
  }

  // Even rows use the integer child, odd rows the text child.
  void union_values(const Ints& cells, bool dense) {
    // The union node has a null count of 0 and no validity buffer; the type ids buffer comes
    // first.
    node(cells.size(), 0);
    std::string types;
    std::string offsets;
    Ints even;
    Ints odd;
    for (size_t i = 0; i < cells.size(); ++i) {
      types.push_back(static_cast<char>(i % 2));
      auto& child = i % 2 == 0 ? even : odd;
      // The dense offset is the row's index within its child: cells [10, 20, 30] give types [0, 1,
      // 0], offsets [0, 0, 1], integer child [10, 30] and text child ["20"].
      append<int32_t>(offsets, static_cast<int32_t>(child.size()));
      child.push_back(cells[i]);
    }
    buffer(types);
    if (dense) {
      buffer(offsets);
      fixed_ints<int32_t>(even);
      text_values<int32_t>(as_texts(odd));
    } else {
      // A sparse union gives both children every row, whichever child a row's type id selects.
      fixed_ints<int32_t>(cells);
      text_values<int32_t>(as_texts(cells));
    }
  }
};

void encode_column(BodyBuilder& b, Type type, const Column& column,
                   const std::map<std::string, int32_t>* dictionary) {
  const Ints& v = column.ints;
  switch (type) {
    case Type::Null:
      // A Null column has a node but no buffers; its null count is `recorded_nulls` when set, else
      // its length.
      b.node(column.nulls, column.recorded_nulls.value_or(static_cast<int64_t>(column.nulls)));
      return;
    case Type::Bool:
      return b.bool_values(column.bools);
    case Type::Int8:
    case Type::UInt8:
      return b.fixed_ints<int8_t>(v);
    case Type::Int16:
    case Type::UInt16:
      return b.fixed_ints<int16_t>(v);
    case Type::Int32:
    case Type::UInt32:
    case Type::Date32:
    case Type::Time32:
    case Type::IntervalMonths:
    case Type::FixedSizeBinary:
      return b.fixed_ints<int32_t>(v);
    case Type::Int64:
    case Type::UInt64:
    case Type::Date64:
    case Type::Timestamp:
    case Type::TimestampUtc:
    case Type::Duration:
      return b.fixed_ints<int64_t>(v);
    case Type::Decimal128:
      return b.decimal(v);
    case Type::Float16:
    case Type::Float32:
    case Type::Float64:
      return b.float_values(type, column.floats);
    case Type::Utf8:
    case Type::Binary:
      return b.text_values<int32_t>(column.texts);
    case Type::LargeUtf8:
    case Type::LargeBinary:
      return b.text_values<int64_t>(column.texts);
    case Type::Utf8View:
      return b.view_values(column.texts);
    case Type::DictionaryUtf8:
      // The column's dictionary must exist, which `write_batch` makes sure of by writing
      // dictionaries before the first batch is encoded.
      return b.dictionary_indices(column.texts, *dictionary);
    case Type::List:
      return b.list_values<int32_t>(v);
    case Type::LargeList:
      return b.list_values<int64_t>(v);
    case Type::FixedSizeList:
      return b.fixed_size_list(v);
    case Type::Struct:
      return b.struct_values(v);
    case Type::Map:
      return b.map_values(v);
    case Type::SparseUnion:
    case Type::DenseUnion:
      return b.union_values(v, type == Type::DenseUnion);
  }
}

}  // namespace

EncodedBody encode_body(const Schema& schema, const Batch& batch,
                        const std::map<size_t, std::map<std::string, int32_t>>& dictionaries) {
  BodyBuilder builder;
  for (size_t i = 0; i < schema.size(); ++i) {
    const auto dictionary = dictionaries.find(i);
    // `batch` must hold at least as many columns as `schema` has fields, in the same order.
    encode_column(builder, schema[i].type, batch[i],
                  dictionary == dictionaries.end() ? nullptr : &dictionary->second);
  }
  return std::move(builder.out);
}

}  // namespace arrow_writer
