/*
 * Checks two float formats. table_float_text writes the shortest digits that read back, keeps ".0"
 * on whole values, and switches to an exponent below 1e-5 or at 1e16 and above; the exponent sign
 * is bare for CSV and carries "+" for JSON. plain_float_text never uses an exponent. Fixed cases
 * pin down the layout and the special values. A seeded sweep over raw bit patterns checks that
 * every text reads back to the same bits with no spare digit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "tolvane/src/output/float_text.hpp"

namespace tolvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string csv_text(double v) {
  FloatTextBuffer buffer;
  return std::string(table_float_text(v, ExponentSign::Bare, buffer));
}

std::string json_text(double v) {
  FloatTextBuffer buffer;
  return std::string(table_float_text(v, ExponentSign::Signed, buffer));
}

struct FloatCase {
  double value;
  const char* csv;
  const char* json;
};

// 9999999999999998 is the largest double below 1e16, so it is the last value written in fixed
// form. 0.00001 stays fixed while 0.000001 takes an exponent. Negative NaN loses its sign, but
// negative zero keeps it.
TEST(TableFloatText, LayoutOfBothForms) {
  const FloatCase cases[] = {
      {1.0, "1.0", "1.0"},
      {100.0, "100.0", "100.0"},
      {0.5, "0.5", "0.5"},
      {0.03, "0.03", "0.03"},
      {-2.25, "-2.25", "-2.25"},
      {123.456, "123.456", "123.456"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998.0"},
      {1e16, "1e16", "1e+16"},
      {1.25e17, "1.25e17", "1.25e+17"},
      {0.00001, "0.00001", "0.00001"},
      {0.000012345, "0.000012345", "0.000012345"},
      {0.000001, "1e-6", "1e-6"},
      {1.5e-7, "1.5e-7", "1.5e-7"},
      {-1.5e-7, "-1.5e-7", "-1.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308", "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324", "5e-324"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {kNaN, "NaN", "NaN"},
      {-kNaN, "NaN", "NaN"},
      {kInf, "inf", "inf"},
      {-kInf, "-inf", "-inf"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(csv_text(c.value), c.csv) << c.csv;
    EXPECT_EQ(json_text(c.value), c.json) << c.json;
  }
}

TEST(PlainFloatText, NeverUsesAnExponent) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},
      {0.0, "0"},
      {-0.0, "-0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {7.0, "7"},
      {-3.75, "-3.75"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {1.5e-10, "0.00000000015"},
      {123456.789, "123456.789"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(plain_float_text(value), text) << text;
}

// Counts mantissa digits from the first nonzero digit up to 'e', then takes off trailing zeros.
// For "100.0", four digits are counted and the three trailing zeros are removed, giving 1. For
// "0.03", the leading zeros are skipped, giving 1.
int significant_digits(const std::string& text) {
  int count = 0;
  bool leading = true;
  for (char c : text) {
    if (c == 'e') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++count;
  }
  // Trailing zeros of ".0" or of whole numbers are layout, not digits.
  std::string mantissa = text.substr(0, text.find('e'));
  for (auto it = mantissa.rbegin(); it != mantissa.rend() && (*it == '0' || *it == '.'); ++it) {
    if (*it == '0') --count;
  }
  return count;
}

// True when the value printed with this many significant digits in %e form parses back to exactly
// the value.
bool reads_back(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  return std::strtod(text, nullptr) == value;
}

// Random bit patterns cover every exponent; each text must read back to the same bits and
// no text with one digit fewer may read back to the value.
TEST(FloatText, RandomValuesRoundTripWithShortestDigits) {
  // A fixed seed makes every run sweep the same values.
  std::mt19937_64 rng(20261212);
  for (int i = 0; i < 200000; ++i) {
    const double value = std::bit_cast<double>(rng());
    // Infinities, NaNs and zeros have fixed spellings with no digits to count, so they are left to
    // the fixed cases.
    if (!std::isfinite(value) || value == 0.0) continue;
    const std::string csv = csv_text(value);
    const std::string json = json_text(value);
    const std::string plain = plain_float_text(value);
    for (const std::string& text : {csv, json, plain}) {
      ASSERT_EQ(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)),
                std::bit_cast<uint64_t>(value))
          << text;
    }
    // Both forms must carry the same digits. If the CSV text has more than one digit, one fewer
    // digit must fail to read back, which proves the digits are the shortest.
    const int digits = significant_digits(csv);
    ASSERT_EQ(significant_digits(plain), digits) << plain;
    if (digits > 1) {
      ASSERT_FALSE(reads_back(value, digits - 1)) << csv;
    }
    // This mirrors the exponent rule pinned by the fixed cases: below 1e-5 or at 1e16 and above.
    const bool exponent = std::fabs(value) < 1e-5 || std::fabs(value) >= 1e16;
    ASSERT_EQ(csv.find('e') != std::string::npos, exponent) << csv;
    ASSERT_EQ(plain.find('e'), std::string::npos) << plain;
  }
}

}  // namespace
}  // namespace tolvane
