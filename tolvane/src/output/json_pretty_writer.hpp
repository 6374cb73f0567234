#pragma once
// The pretty JSON layout of the table files: two-space indentation, ": " after keys, a
// comma at the end of a line, nothing after the closing bracket. Writes into any sink with
// `brindel::expected<void, brindel::IoError> write(std::string_view)`; after the first failed
// write nothing more is written.
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"

namespace tolvane {

template <class Sink>
concept JsonSink = requires(Sink& sink, std::string_view text) {
  { sink.write(text) } -> std::same_as<brindel::expected<void, brindel::IoError>>;
};

// Collects the text in memory; cannot fail.
struct StringSink {
  std::string& text;
  brindel::expected<void, brindel::IoError> write(std::string_view bytes) {
    text.append(bytes);
    return {};
  }
};

// The escaped form of a string's bytes, without the enclosing quotes, passed on in pieces.
template <class Put>
void put_json_escaped(std::string_view text, Put&& put) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::string_view escape;
    char unicode[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
    switch (byte) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case 0x08:
        escape = "\\b";
        break;
      case 0x09:
        escape = "\\t";
        break;
      case 0x0A:
        escape = "\\n";
        break;
      case 0x0C:
        escape = "\\f";
        break;
      case 0x0D:
        escape = "\\r";
        break;
      default:
        if (byte >= 0x20) continue;
        escape = std::string_view(unicode, sizeof unicode);
    }
    put(text.substr(run, i - run));
    put(escape);
    run = i + 1;
  }
  put(text.substr(run));
}

template <JsonSink Sink>
class JsonPrettyWriter {
 public:
  explicit JsonPrettyWriter(Sink& sink) : sink_(sink) {}

  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  // Before each element of an array.
  void element() { item_prefix(); }
  // Before each member value of an object.
  void key(std::string_view name) {
    item_prefix();
    string(name);
    put(": ");
  }

  void null() { put("null"); }
  // A number, true or false, already as text.
  void literal(std::string_view text) { put(text); }
  void string(std::string_view text) {
    put("\"");
    put_json_escaped(text, [this](std::string_view piece) { put(piece); });
    put("\"");
  }

  brindel::expected<void, brindel::IoError> status() const {
    if (error_) return brindel::fail(*error_);
    return {};
  }

 private:
  void put(std::string_view text) {
    if (error_ || text.empty()) return;
    if (auto written = sink_.write(text); !written) error_ = written.error();
  }
  void newline_indent() {
    put("\n");
    for (std::size_t level = 0; level < has_items_.size(); ++level) put("  ");
  }
  void open(char bracket) {
    put(std::string_view(&bracket, 1));
    has_items_.push_back(false);
  }
  void close(char bracket) {
    const bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items) newline_indent();
    put(std::string_view(&bracket, 1));
  }
  void item_prefix() {
    if (has_items_.back()) put(",");
    has_items_.back() = true;
    newline_indent();
  }

  Sink& sink_;
  std::vector<bool> has_items_;
  std::optional<brindel::IoError> error_;
};

}  // namespace tolvane
