#include "tolvane/src/core/debug_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

namespace tolvane {
namespace {

struct Range {
  uint32_t first;
  uint32_t last;
};

constexpr Range kEscapedRanges[] = {
#include "tolvane/src/core/escaped_ranges.inc"
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes one UTF-8 sequence at s[i]. Returns {length, code point} for a well-formed
// sequence, or {-length of the maximal invalid subpart, 0} (length at least 1).
std::pair<int, uint32_t> decode(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {1, b0};
  int len;
  uint32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {-1, 0};
  }
  for (int k = 1; k < len; ++k) {
    if (i + static_cast<size_t>(k) >= s.size()) return {-k, 0};
    const unsigned char b = byte(static_cast<size_t>(k));
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {-k, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {len, cp};
}

}  // namespace

bool is_escaped_code_point(uint32_t cp) {
  const auto it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), cp,
                                   [](uint32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kEscapedRanges) && cp <= std::prev(it)->last;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const auto [len, cp] = decode(text, i);
    if (len < 0) {
      out.append(kReplacement);
      i += static_cast<size_t>(-len);
      continue;
    }
    switch (cp) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\0': out.append("\\0"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (is_escaped_code_point(cp)) {
          char buffer[16];
          const int n = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
          out.append(buffer, static_cast<size_t>(n));
        } else {
          out.append(text.substr(i, static_cast<size_t>(len)));
        }
    }
    i += static_cast<size_t>(len);
  }
  out.push_back('"');
  return out;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto [len, cp] = decode(text, i);
    if (len < 0) {
      out.append(kReplacement);
      i += static_cast<size_t>(-len);
    } else {
      out.append(text.substr(i, static_cast<size_t>(len)));
      i += static_cast<size_t>(len);
    }
  }
  return out;
}

std::string display_path(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

}  // namespace tolvane
