#pragma once
// The shortest decimal digits that read back as the same 64-bit float.
#include <array>

namespace tolvane {

struct ShortestDigits {
  bool negative = false;
  // d1 d2 ... dn without leading or trailing zero; n is at most 17.
  std::array<char, 17> digits{};
  int count = 0;
  // Decimal exponent of d1: |v| = d1.d2...dn x 10^exponent.
  int exponent = 0;
};

// For a finite non-zero value; among equally short digit strings the nearest is chosen.
ShortestDigits shortest_digits(double value);

}  // namespace tolvane
