#pragma once
// Floats as text from their shortest round-trip digits, in the two layouts the tool writes.
#include <array>
#include <string>
#include <string_view>

namespace tolvane {

enum class ExponentSign {
  Bare,    // CSV form: "1e16"
  Signed,  // JSON form: "1e+16"
};

// Scratch space for one table float text; large enough for every double.
using FloatTextBuffer = std::array<char, 32>;

// The float text of the CSV and JSON table files: ".0" on whole numbers, an exponent outside
// magnitudes 1e-5 to below 1e16. Writes into buffer and returns a view of it. Non-finite
// values give "NaN", "inf" or "-inf" (the JSON writer writes null for them instead).
std::string_view table_float_text(double value, ExponentSign sign, FloatTextBuffer& buffer);

// Plain positional notation, never an exponent, no fractional part for whole values ("2.5",
// "7", "1000000000000000000000", "0.0000001", "-0", "NaN", "inf", "-inf"). Used in formula
// and summary texts, not in table files.
std::string plain_float_text(double value);

}  // namespace tolvane
