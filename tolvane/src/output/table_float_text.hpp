#pragma once
// The float text of the CSV and JSON table files: shortest round-trip digits, ".0" on
// whole numbers, an exponent outside magnitudes 1e-5 to below 1e16.
#include <array>
#include <string_view>

namespace tolvane {

enum class ExponentSign {
  Bare,    // CSV form: "1e16"
  Signed,  // JSON form: "1e+16"
};

// Scratch space for one float text; large enough for every double.
using FloatTextBuffer = std::array<char, 32>;

// Writes the text of value into buffer and returns a view of it. Non-finite values give
// "NaN", "inf" or "-inf" (the JSON writer writes null for them instead).
std::string_view table_float_text(double value, ExponentSign sign, FloatTextBuffer& buffer);

}  // namespace tolvane
