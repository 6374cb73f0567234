#include "mirrock/src/json_document.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The reader below drives nlohmann::detail::parser, the library's internal parser, over an
// input adapter of its own. Internals change between releases without notice, so any other
// release stops the build until the reader has been checked and adapted for it.
#if NLOHMANN_JSON_VERSION_MAJOR != 3 || NLOHMANN_JSON_VERSION_MINOR != 11 || \
    NLOHMANN_JSON_VERSION_PATCH != 2
#error "nlohmann-json is not 3.11.2: the JSON reader uses its internal parser; check and adapt it"
#endif

namespace mirrock {
namespace {

using Json = nlohmann::json;

// 1-based line and column of the byte at 1-based `position` (the reader counts bytes).
JsonParseError error_at(std::string_view text, std::size_t position, std::string message) {
  const std::size_t end = std::min(position == 0 ? 0 : position - 1, text.size());
  uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonParseError{std::move(message), line, end - line_start + 1};
}

// The library's text without its "[json.exception.parse_error.101] " tag and without the
// "parse error at line 1, column 15: " it repeats from the position.
std::string short_message(const Json::exception& error) {
  std::string_view text = error.what();
  if (const auto end = text.find("] "); text.starts_with("[json.exception.") && end != text.npos) {
    text.remove_prefix(end + 2);
  }
  if (const auto end = text.find(": "); text.starts_with("parse error") && end != text.npos) {
    text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Builds the tree from the reader's events, as the library's own parse does, and stops at
// the first container nested deeper than the limit or at the reader's first error.
class DocumentBuilder {
 public:
  // `read` counts the bytes handed to the reader so far.
  explicit DocumentBuilder(const std::size_t& read) : read_(read) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const Json::exception& error) {
    failure_ = {position, short_message(error)};
    return false;
  }

  // Why the reader stopped, and the 1-based position where it did.
  struct Failure {
    std::size_t position = 0;
    std::string message;
  };

  Json& root() { return root_; }
  const Failure& failure() const { return failure_; }

 private:
  // Places the value and returns it: the root, the next element or the member under key_.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& member = container[key_];
    member = std::move(value);
    return &member;
  }
  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(Json&& container) {
    if (open_.size() == kMaxJsonDepth) {
      // The reader has just read the opening bracket and nothing after it.
      failure_ = {read_, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
      return false;
    }
    // Elements are placed only in the innermost open container, so the outer pointers stay.
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  const std::size_t& read_;
  Json root_;
  std::vector<Json*> open_;
  Json::string_t key_;
  Failure failure_;
};

// Hands the reader the text byte by byte. The reader takes a NUL byte outside a string for
// the end of the input (a C string's end) and would accept whatever follows a complete
// value; outside strings it is handed a value no byte has instead, which it refuses as a
// stray byte, shown as <U+0000>, where it stands. Inside strings NUL stays the control
// character the reader already refuses.
class TextInput {
 public:
  using char_type = char;
  using Traits = std::char_traits<char>;

  // `read` counts the bytes handed over.
  TextInput(std::string_view text, std::size_t& read) : text_(text), read_(&read) {}

  Traits::int_type get_character() {
    if (*read_ == text_.size()) return Traits::eof();
    const char c = text_[(*read_)++];
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '\0') {
      return kStrayNul;
    }
    return Traits::to_int_type(c);
  }

 private:
  // Not a byte and not end of input; narrowed back to the NUL byte in the reader's messages.
  static constexpr Traits::int_type kStrayNul = 0x100;

  std::string_view text_;
  std::size_t* read_;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace

brindel::expected<Json, JsonParseError> parse_json_document(std::string_view text) {
  std::size_t read = 0;
  DocumentBuilder builder(read);
  try {
    // The library's own parser over that input, as Json::sax_parse builds it for a text.
    nlohmann::detail::parser<Json, TextInput> parser{TextInput(text, read)};
    if (parser.sax_parse(&builder)) return std::move(builder.root());
  } catch (const Json::exception& error) {
    // The reader reports through parse_error; this only guards against a throw of its own.
    return brindel::fail(JsonParseError{short_message(error), std::nullopt, std::nullopt});
  }
  const DocumentBuilder::Failure& failure = builder.failure();
  return brindel::fail(error_at(text, failure.position, failure.message));
}

}  // namespace mirrock
