#pragma once
// The JSON form of a table: one pretty array of objects, keys in field order, null for
// absent values and non-finite floats.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"
#include "tolvane/src/output/float_text.hpp"
#include "tolvane/src/output/json_pretty_writer.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

template <JsonSink Sink>
void put_json_field(JsonPrettyWriter<Sink>& out, const std::string& value) {
  out.string(value);
}

template <JsonSink Sink, class Int>
requires std::same_as<Int, uint64_t> || std::same_as<Int, int32_t>
void put_json_field(JsonPrettyWriter<Sink>& out, Int value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  (void)ec;  // every 64-bit integer fits
  out.literal(std::string_view(text, static_cast<std::size_t>(end - text)));
}

template <JsonSink Sink>
void put_json_field(JsonPrettyWriter<Sink>& out, double value) {
  if (!std::isfinite(value)) {
    out.null();
    return;
  }
  FloatTextBuffer scratch;
  out.literal(table_float_text(value, ExponentSign::Signed, scratch));
}

template <JsonSink Sink, class T>
void put_json_field(JsonPrettyWriter<Sink>& out, const std::optional<T>& value) {
  if (value) {
    put_json_field(out, *value);
  } else {
    out.null();
  }
}

// Writes the table into the sink; returns the first failed write.
template <JsonSink Sink, OutputRow Row>
brindel::expected<void, brindel::IoError> write_json_table(const std::vector<Row>& rows,
                                                           Sink& sink) {
  JsonPrettyWriter<Sink> out(sink);
  out.begin_array();
  for (const Row& row : rows) {
    out.element();
    out.begin_object();
    for_each_field(row, [&](std::string_view name, const auto& value) {
      out.key(name);
      put_json_field(out, value);
    });
    out.end_object();
  }
  out.end_array();
  return out.status();
}

// The complete JSON text of the table.
template <OutputRow Row>
std::string json_table_text(const std::vector<Row>& rows) {
  std::string text;
  StringSink sink{text};
  (void)write_json_table(rows, sink);  // a string sink cannot fail
  return text;
}

}  // namespace tolvane
