/*
 * Formats a double for the table files into a caller's fixed buffer from its shortest round-trip
 * digits. For decimal exponents -5 through 15 the digits are laid out positionally, with ".0" on
 * whole values. Otherwise they are written as d.ddd e exponent, with the plus sign only in the
 * Signed form.
 */
#include "tolvane/src/output/table_float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "tolvane/src/output/shortest_digits.hpp"

namespace tolvane {
namespace {

// Fills the caller's buffer from its start. size_ is the length written so far, and view() covers
// exactly that.
class TextBuilder {
 public:
  explicit TextBuilder(FloatTextBuffer& buffer) : buffer_(buffer) {}
  void put(char c) { buffer_[size_++] = c; }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
  void repeat(char c, int times) {
    for (int i = 0; i < times; ++i) put(c);
  }
  // to_chars writes right after the current text, and size_ then moves to the end pointer it
  // reports.
  void put_int(int value) {
    const auto [end, ec] =
        std::to_chars(buffer_.data() + size_, buffer_.data() + buffer_.size(), value);
    (void)ec;
    size_ = static_cast<std::size_t>(end - buffer_.data());
  }
  std::string_view view() const { return {buffer_.data(), size_}; }

 private:
  FloatTextBuffer& buffer_;
  std::size_t size_ = 0;
};

std::string_view digits_view(const ShortestDigits& d, int from, int to) {
  return {d.digits.data() + from, static_cast<std::size_t>(to - from)};
}

void put_positional(TextBuilder& out, const ShortestDigits& d) {
  const int n = d.count;
  const int e = d.exponent;
  if (e < 0) {
    out.put("0.");
    out.repeat('0', -e - 1);
    out.put(digits_view(d, 0, n));
  } else if (n <= e + 1) {
    out.put(digits_view(d, 0, n));
    out.repeat('0', e + 1 - n);
    out.put(".0");
  } else {
    out.put(digits_view(d, 0, e + 1));
    out.put('.');
    out.put(digits_view(d, e + 1, n));
  }
}

void put_exponential(TextBuilder& out, const ShortestDigits& d, ExponentSign sign) {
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

}  // namespace

std::string_view table_float_text(double value, ExponentSign sign, FloatTextBuffer& buffer) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Zero is handled before shortest_digits, which takes only non-zero values, and negative zero
  // keeps its sign.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  const ShortestDigits d = shortest_digits(value);
  TextBuilder out(buffer);
  if (d.negative) out.put('-');
  // For example, 1e-5 has exponent -5 and prints "0.00001", while 1e16 has exponent 16 and prints
  // "1e16" or "1e+16".
  if (d.exponent >= -5 && d.exponent <= 15) {
    put_positional(out, d);
  } else {
    put_exponential(out, d, sign);
  }
  return out.view();
}

}  // namespace tolvane
