#pragma once
#include <algorithm>
#include <cstdint>

namespace quenby {

// Counts enter float arithmetic capped at the largest 32-bit value.
inline double capped_count(uint64_t count) {
  return static_cast<double>(std::min<uint64_t>(count, 4294967295ULL));
}

}  // namespace quenby
