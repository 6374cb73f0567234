/*
 * Trims Unicode white space from both ends of UTF-8 text and lower-cases ASCII letters. The front
 * is trimmed by decoding forward; the back steps back to a candidate start and decodes again from
 * there.
 */
#include "brindel/src/text.hpp"

#include <cstdint>

namespace brindel {
namespace {

bool is_white_space(uint32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Start of the code point that ends just before position end (end > 0).
size_t previous_start(std::string_view s, size_t end) {
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const Utf8Step step = decode_utf8(s, begin);
    // An invalid byte stops trimming, so it and everything after it are kept.
    if (!step.valid || !is_white_space(step.code_point)) break;
    begin += step.length;
  }
  size_t end = s.size();
  while (end > begin) {
    const size_t start = previous_start(s, end);
    if (start < begin) break;
    const Utf8Step step = decode_utf8(s, start);
    // The length check rejects a candidate whose sequence does not end exactly at end. For
    // "a\x80", the candidate is 0, but 'a' decodes to 1 byte, not 2, so the stray byte stays.
    if (!step.valid || step.length != end - start || !is_white_space(step.code_point)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace brindel
