#include "tolvane/src/output/shortest_digits.hpp"

#include <charconv>
#include <cstddef>

namespace tolvane {

ShortestDigits shortest_digits(double value) {
  // Scientific to_chars without a precision gives the shortest round-trip form, "d.ddde-07".
  std::array<char, 40> text{};
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
  (void)ec;  // 40 bytes always suffice for a double
  ShortestDigits out;
  const char* p = text.data();
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') out.digits[static_cast<std::size_t>(out.count++)] = *p;
  }
  // Skip 'e'; from_chars reads the signed exponent but rejects a leading '+'.
  ++p;
  if (p < end && *p == '+') ++p;
  std::from_chars(p, end, out.exponent);
  while (out.count > 1 && out.digits[static_cast<std::size_t>(out.count - 1)] == '0') --out.count;
  return out;
}

}  // namespace tolvane
