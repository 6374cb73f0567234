/*
 * Decodes UTF-8 one code point at a time, checking each byte against its allowed range. On failure
 * a step reports the bytes taken so far, so callers resume right after the invalid subpart.
 * Validation skips ASCII runs quickly between decodes, the lossy copy writes U+FFFD for each
 * invalid step, and shortening backs off to a code-point boundary.
 */
#include "brindel/src/utf8.hpp"

#include <cstring>

namespace brindel {

Utf8Step decode_utf8(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {1, true, b0};
  size_t length;
  uint32_t cp;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    // Lead bytes C0, C1 and F5 to FF, and any stray continuation byte, are one invalid byte each.
    return {1, false, 0};
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return {k, false, 0};
    const unsigned char b = byte(k);
    // For E2 82 41 this returns length 2, so the 'A' is decoded on its own by the next step.
    if (b < low || b > high) return {k, false, 0};
    // Only the first continuation byte has a narrowed range; the later ones accept 80 to BF.
    low = 0x80, high = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {length, true, cp};
}

size_t ascii_prefix(std::string_view s) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  const char* p = s.data();
  size_t i = 0;
  // Four words at a time while they are all ASCII, then find the first high byte.
  for (; i + 32 <= s.size(); i += 32) {
    uint64_t w[4];
    std::memcpy(w, p + i, 32);
    // Tests four words in one mask test; on a hit, i stays at the block's start and the next loops
    // find the exact byte.
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
  }
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHighBits) != 0) break;
  }
  while (i < s.size() && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (true) {
    // ascii_prefix works on the suffix, so its result is an offset from i.
    i += ascii_prefix(s.substr(i));
    if (i == s.size()) return true;
    const Utf8Step step = decode_utf8(s, i);
    if (!step.valid) return false;
    i += step.length;
  }
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Step step = decode_utf8(s, i);
    out.append(step.valid ? s.substr(i, step.length) : std::string_view("\xEF\xBF\xBD"));
    i += step.length;
  }
  return out;
}

std::string shortened(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  size_t end = max_bytes;
  // A well-formed sequence is at most four bytes long; further back the text is not UTF-8.
  for (int back = 0; back < 3 && end > 0 && !is_utf8_boundary(text, end); ++back) --end;
  // With no boundary in three steps back, the text is cut at max_bytes as given.
  if (!is_utf8_boundary(text, end)) end = max_bytes;
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace brindel
