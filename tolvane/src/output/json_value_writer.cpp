/*
 * Writes a parsed nlohmann::json value in the pretty layout of the table files, either to a
 * buffered file or into a string. write_value walks containers with an explicit stack of frames,
 * so deep nesting does not deepen the call stack. Scalars go through put_scalar. json_number_text
 * keeps integers exact and gives floats in the table form with a signed exponent.
 */
#include "tolvane/src/output/json_value_writer.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "brindel/src/expected.hpp"
#include "tolvane/src/output/float_text.hpp"
#include "tolvane/src/output/json_pretty_writer.hpp"

namespace tolvane {
namespace {

template <class Int>
std::string integer_text(Int value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  (void)ec;  // every 64-bit integer fits
  return std::string(text, end);
}

template <JsonSink Sink>
void put_scalar(JsonPrettyWriter<Sink>& out, const nlohmann::json& value) {
  // Strings are escaped by the pretty writer. Null, and any kind that is not a string, boolean or
  // number, is written as null.
  if (value.is_string()) {
    out.string(value.get_ref<const std::string&>());
  } else if (value.is_boolean()) {
    out.literal(value.get<bool>() ? "true" : "false");
  } else if (value.is_number()) {
    out.literal(json_number_text(value));
  } else {
    out.null();
  }
}

// Iterative walk: a frame per open container and the position of its next child.
template <JsonSink Sink>
brindel::expected<void, brindel::IoError> write_value(const nlohmann::json& root, Sink& sink) {
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  JsonPrettyWriter<Sink> out(sink);
  std::vector<Frame> stack;
  auto start = [&](const nlohmann::json& value) {
    if (value.is_array()) {
      out.begin_array();
    } else if (value.is_object()) {
      out.begin_object();
    } else {
      put_scalar(out, value);
      return;
    }
    stack.push_back({&value, value.cbegin()});
  };
  start(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const bool is_object = frame.container->is_object();
    // An exhausted container is closed and its frame dropped, which returns to the parent's next
    // child.
    if (frame.next == frame.container->cend()) {
      is_object ? out.end_object() : out.end_array();
      stack.pop_back();
      continue;
    }
    if (is_object) {
      out.key(frame.next.key());
    } else {
      out.element();
    }
    const nlohmann::json& child = *frame.next;
    // The iterator is advanced before start because start may push a frame and reallocate the
    // stack, which would leave frame dangling.
    ++frame.next;
    start(child);  // may grow the stack; frame is not used after this
  }
  return out.status();
}

}  // namespace

std::string json_number_text(const nlohmann::json& number) {
  // nlohmann reports unsigned values as integers too, so testing unsigned first keeps values above
  // the int64 range exact.
  if (number.is_number_unsigned()) return integer_text(number.get<uint64_t>());
  if (number.is_number_integer()) return integer_text(number.get<int64_t>());
  const double value = number.get<double>();
  // Non-finite floats give the text "null", which put_scalar writes as a literal.
  if (!std::isfinite(value)) return "null";
  FloatTextBuffer buffer;
  return std::string(table_float_text(value, ExponentSign::Signed, buffer));
}

brindel::expected<void, brindel::IoError> write_json_value(const nlohmann::json& value,
                                                           BufferedFile& file) {
  return write_value(value, file);
}

std::string json_value_text(const nlohmann::json& value) {
  std::string text;
  StringSink sink{text};
  (void)write_value(value, sink);  // a string sink cannot fail
  return text;
}

}  // namespace tolvane
