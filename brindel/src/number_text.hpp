#pragma once
// Strict number parsing from text: no surrounding white space is accepted.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brindel {

// Optional single "+", then decimal digits; at most 18446744073709551615.
std::optional<uint64_t> parse_u64(std::string_view text);
// Optional single "+" or "-", then decimal digits; within the 32-bit range.
std::optional<int32_t> parse_i32(std::string_view text);
// Optional sign, then digits with an optional point (or a point and digits) and an
// optional exponent, or inf / infinity / nan in any letter case. Too large a magnitude
// gives infinity, too small zero.
std::optional<double> parse_f64(std::string_view text);

}  // namespace brindel
