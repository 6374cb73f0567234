#include "mirrock/src/json_document.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The text's bytes as the reader's input. The reader takes a NUL byte outside a string for
// the end of the input (a C string's end) and would accept whatever follows a complete value;
// such a NUL is handed over as kStrayNul, a control byte the reader refuses where it stands,
// as it refuses any stray byte. Inside strings NUL stays the control character the reader
// already refuses. Copies share one state: the reader advances its own copy.
class TextBytes {
 public:
  struct State {
    std::size_t handed = 0;  // bytes the reader has read past
    bool in_string = false;
    bool escaped = false;
    bool stray_nul = false;  // a NUL outside a string was handed over
  };

  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  TextBytes() = default;
  TextBytes(const char* at, State* state) : at_(at), state_(state) {}

  char operator*() const {
    if (*at_ != '\0' || state_->in_string) return *at_;
    state_->stray_nul = true;
    return kStrayNul;
  }
  TextBytes& operator++() {
    track(*at_++);
    ++state_->handed;
    return *this;
  }
  TextBytes operator++(int) {
    TextBytes before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const TextBytes& a, const TextBytes& b) { return a.at_ == b.at_; }

  // The reader's text for the byte handed in place of a stray NUL, and the NUL's own.
  static constexpr std::string_view kStrayShown = "<U+0001>";
  static constexpr std::string_view kNulShown = "<U+0000>";

 private:
  static constexpr char kStrayNul = '\x01';

  void track(char c) {
    State& s = *state_;
    if (!s.in_string) {
      s.in_string = c == '"';
    } else if (s.escaped) {
      s.escaped = false;
    } else if (c == '\\') {
      s.escaped = true;
    } else if (c == '"') {
      s.in_string = false;
    }
  }

  const char* at_ = nullptr;
  State* state_ = nullptr;
};

// The reader's message about a stray NUL shows the byte handed in its place; no other byte
// of that value can have been read before it, since the reader refuses it everywhere.
std::string shown_with_nul(std::string message) {
  for (auto at = message.find(TextBytes::kStrayShown); at != std::string::npos;
       at = message.find(TextBytes::kStrayShown, at + TextBytes::kNulShown.size())) {
    message.replace(at, TextBytes::kStrayShown.size(), TextBytes::kNulShown);
  }
  return message;
}

}  // namespace

brindel::expected<Json, JsonParseError> parse_json_document(std::string_view text) {
  TextBytes::State state;
  DocumentBuilder builder(state.handed);
  try {
    const TextBytes first(text.data(), &state);
    const TextBytes last(text.data() + text.size(), &state);
    if (Json::sax_parse(first, last, &builder)) return std::move(builder.root());
  } catch (const Json::exception& error) {
    // The reader reports through parse_error; this only guards against a throw of its own.
    return brindel::fail(JsonParseError{short_message(error), std::nullopt, std::nullopt});
  }
  const DocumentBuilder::Failure& failure = builder.failure();
  std::string message = state.stray_nul ? shown_with_nul(failure.message) : failure.message;
  return brindel::fail(error_at(text, failure.position, std::move(message)));
}

}  // namespace mirrock
