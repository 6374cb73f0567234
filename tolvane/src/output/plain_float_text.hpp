#pragma once
// A float in plain positional notation: shortest round-trip digits, never an exponent,
// no fractional part for whole values ("2.5", "7", "1000000000000000000000", "0.0000001",
// "-0", "NaN", "inf", "-inf"). Used in formula and summary texts, not in table files.
#include <string>

namespace tolvane {

std::string plain_float_text(double value);

}  // namespace tolvane
