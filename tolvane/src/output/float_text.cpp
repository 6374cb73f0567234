/*
 * Both public functions take special values first through special_text. Otherwise shortest_digits
 * gives the digit string, its count and the decimal exponent of the first digit, and
 * put_positional or put_exponential lays them out. The layout code is templated over the text
 * target: the table form writes into the caller's fixed buffer through BufferText and returns a
 * view into it, while the plain form appends to a string.
 */
#include "tolvane/src/output/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "tolvane/src/output/shortest_digits.hpp"

namespace tolvane {
namespace {

// Text into the fixed buffer of a table float.
class BufferText {
 public:
  explicit BufferText(FloatTextBuffer& buffer) : buffer_(buffer) {}
  void put(char c) { buffer_[size_++] = c; }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
  void repeat(char c, int times) {
    for (int i = 0; i < times; ++i) put(c);
  }
  void put_int(int value) {
    const auto [end, ec] =
        std::to_chars(buffer_.data() + size_, buffer_.data() + buffer_.size(), value);
    (void)ec;
    // size_ moves to wherever to_chars stopped, so view() always covers exactly the written
    // prefix.
    size_ = static_cast<std::size_t>(end - buffer_.data());
  }
  std::string_view view() const { return {buffer_.data(), size_}; }

 private:
  FloatTextBuffer& buffer_;
  std::size_t size_ = 0;
};

// Text of any length, for the plain form.
struct StringText {
  std::string& text;
  void put(char c) { text += c; }
  void put(std::string_view piece) { text += piece; }
  void repeat(char c, int times) { text.append(static_cast<std::size_t>(times), c); }
};

// Digit indices form a half-open range [from, to).
std::string_view digits_view(const ShortestDigits& d, int from, int to) {
  return {d.digits.data() + from, static_cast<std::size_t>(to - from)};
}

// The digits without an exponent; whole numbers end in ".0" when point_zero says so.
template <class Text>
void put_positional(Text& out, const ShortestDigits& d, bool point_zero) {
  const int n = d.count;
  const int e = d.exponent;
  // Value below 1: digits "12" with exponent -3 give "0." + "00" + "12" = "0.0012".
  if (e < 0) {
    out.put("0.");
    out.repeat('0', -e - 1);
    out.put(digits_view(d, 0, n));
  } else if (n <= e + 1) {
    out.put(digits_view(d, 0, n));
    out.repeat('0', e + 1 - n);
    if (point_zero) out.put(".0");
  } else {
    // Point inside the digits: "125" with exponent 0 gives "1.25".
    out.put(digits_view(d, 0, e + 1));
    out.put('.');
    out.put(digits_view(d, e + 1, n));
  }
}

// Digits "1" with exponent 16 give "1e16" (Bare) or "1e+16" (Signed); "25" with exponent -7 gives
// "2.5e-7" in either form.
void put_exponential(BufferText& out, const ShortestDigits& d, ExponentSign sign) {
  out.put(d.digits[0]);
  if (d.count > 1) {
    out.put('.');
    out.put(digits_view(d, 1, d.count));
  }
  out.put('e');
  if (d.exponent < 0) {
    out.put('-');
  } else if (sign == ExponentSign::Signed) {
    out.put('+');
  }
  out.put_int(std::abs(d.exponent));
}

// The text of a value without finite non-zero digits, or empty when it has them.
std::string_view special_text(double value, std::string_view zero, std::string_view minus_zero) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0.0) return std::signbit(value) ? minus_zero : zero;
  return {};
}

}  // namespace

std::string_view table_float_text(double value, ExponentSign sign, FloatTextBuffer& buffer) {
  if (const auto special = special_text(value, "0.0", "-0.0"); !special.empty()) return special;
  const ShortestDigits d = shortest_digits(value);
  BufferText out(buffer);
  if (d.negative) out.put('-');
  // Exponents from -5 to 15 stay positional: 1e-5 gives "0.00001", while 1e16 switches to the
  // exponent form.
  if (d.exponent >= -5 && d.exponent <= 15) {
    put_positional(out, d, true);
  } else {
    put_exponential(out, d, sign);
  }
  return out.view();
}

// Always positional, however large or small the value, and without ".0" on whole numbers.
std::string plain_float_text(double value) {
  if (const auto special = special_text(value, "0", "-0"); !special.empty()) {
    return std::string(special);
  }
  const ShortestDigits d = shortest_digits(value);
  std::string text = d.negative ? "-" : "";
  StringText out{text};
  put_positional(out, d, false);
  return text;
}

}  // namespace tolvane
