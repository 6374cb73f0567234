/*
 * Turns a double into positional text from its shortest round-trip digits, placing the point by
 * the decimal exponent and padding with zeros so no exponent is ever written.
 */
#include "tolvane/src/output/plain_float_text.hpp"

#include <cmath>
#include <cstddef>

#include "tolvane/src/output/shortest_digits.hpp"

namespace tolvane {

std::string plain_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0.0) return std::signbit(value) ? "-0" : "0";
  const ShortestDigits d = shortest_digits(value);
  const std::string digits(d.digits.data(), static_cast<std::size_t>(d.count));
  const int n = d.count;
  const int e = d.exponent;
  std::string out = d.negative ? "-" : "";
  // Below 1 the digits follow "0." and -e-1 zeros: digits "15" with exponent -3 give "0.0015".
  if (e < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out += digits;
  } else if (n <= e + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(e + 1 - n), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(e + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(e + 1));
  }
  return out;
}

}  // namespace tolvane
