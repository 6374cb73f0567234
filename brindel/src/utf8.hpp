#pragma once
// UTF-8 decoding shared by every reader and by the error texts: one code point at a time,
// whole-text validation with an ASCII fast path, and the lossy conversion for display.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindel {

// One decoding step at a position of a text.
struct Utf8Step {
  // Bytes taken: a well-formed sequence, or the maximal invalid subpart (at least 1 byte)
  // of an ill-formed one, which stands for one replacement character.
  size_t length = 0;
  bool valid = false;
  uint32_t code_point = 0;  // set when valid
};

// Decodes at text[i], which must lie inside the text.
Utf8Step decode_utf8(std::string_view text, size_t i);

// Length of the text's leading run of ASCII bytes.
size_t ascii_prefix(std::string_view text);

bool is_valid_utf8(std::string_view text);

// True when text[i] starts a code point, or i is the end of the text: a cut there splits no
// multi-byte sequence of well-formed text.
inline bool is_utf8_boundary(std::string_view text, size_t i) {
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// The text when it has at most `max_bytes` bytes, else its first `max_bytes` bytes, fewer so
// that no character is cut, and "...": a value quoted in a message stays short.
std::string shortened(std::string_view text, size_t max_bytes);

// The text with every maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace brindel
