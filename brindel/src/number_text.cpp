/*
 * Parses unsigned 64-bit, signed 32-bit and floating-point numbers from whole strings, refusing
 * any character outside the accepted grammar. The integer parsers add up digits and stop at the
 * first step past their range. parse_f64 checks the decimal grammar by hand with count_digits, and
 * only then passes the original text, sign included, to strtod.
 */
#include "brindel/src/number_text.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "brindel/src/text.hpp"

namespace brindel {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the run of digits starting at index i; zero when i is at or past the end.
size_t count_digits(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && is_digit(s[i + n])) ++n;
  return n;
}

}  // namespace

std::optional<uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Refuses before multiplying, so value never wraps: from 1844674407370955161, digit 5 gives
    // the maximum and digit 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int32_t> parse_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value stays at most 2^31 and the next multiply cannot overflow
    // int64; 2^31 itself is kept for "-2147483648".
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  // "+2147483648" reaches here as 2^31 and is refused.
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> parse_f64(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const std::string word = ascii_lower(body);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") {
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  // Validate the decimal grammar ourselves; strtod alone accepts hex and spaces.
  size_t i = 0;
  const size_t int_digits = count_digits(body, i);
  i += int_digits;
  size_t frac_digits = 0;
  if (i < body.size() && body[i] == '.') {
    ++i;
    frac_digits = count_digits(body, i);
    i += frac_digits;
  }
  // An empty body or a lone "." has no digits and is refused; "1." and ".5" pass.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const size_t exp_digits = count_digits(body, i);
    // An exponent marker needs at least one digit, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return std::nullopt;
    i += exp_digits;
  }
  if (i != body.size()) return std::nullopt;
  const std::string text(s);
  errno = 0;
  // strtod rounds to nearest and gives +-HUGE_VAL or +-0 on overflow and underflow.
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace brindel
