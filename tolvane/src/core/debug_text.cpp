#include "tolvane/src/core/debug_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

#include "brindel/src/utf8.hpp"

namespace tolvane {
namespace {

// A closed range: both first and last are escaped.
struct Range {
  uint32_t first;
  uint32_t last;
};

// upper_bound needs these ranges sorted by first and not overlapping.
constexpr Range kEscapedRanges[] = {
#include "tolvane/src/core/escaped_ranges.inc"
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The characters written as a backslash and one more character.
const char* short_escape(uint32_t cp) {
  // Tested before the range table, so these characters always get their short form even if a range
  // also covers them.
  switch (cp) {
    // clang-format off
    case '"':  return "\\\"";
    case '\\': return "\\\\";
    case '\0': return "\\0";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    // clang-format on
    default:
      return nullptr;
  }
}

}  // namespace

bool is_escaped_code_point(uint32_t cp) {
  // Finds the first range that starts above cp; only the range before it can hold cp, and cp is
  // inside when it is not past that range's last.
  const auto it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), cp,
                                   [](uint32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kEscapedRanges) && cp <= std::prev(it)->last;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  // Room for the text and the two quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const brindel::Utf8Step step = brindel::decode_utf8(text, i);
    const uint32_t cp = step.code_point;
    // One replacement per decoding step, however many bytes that step spans.
    if (!step.valid) {
      out.append(kReplacement);
      i += step.length;
      continue;
    }
    if (const char* escape = short_escape(cp)) {
      out.append(escape);
    } else if (is_escaped_code_point(cp)) {
      char buffer[16];
      // "%x" writes lowercase hex without leading zeros; a 32-bit value needs at most 8 digits, so
      // the 12 characters fit in 16.
      const int n = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
      out.append(buffer, static_cast<size_t>(n));
    } else {
      // Copies the original bytes of the character instead of re-encoding the code point.
      out.append(text.substr(i, step.length));
    }
    i += step.length;
  }
  out.push_back('"');
  return out;
}

std::string display_path(const std::filesystem::path& path) {
  return brindel::utf8_lossy(path.native());
}

}  // namespace tolvane
