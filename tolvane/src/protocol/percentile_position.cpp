#include "tolvane/src/protocol/percentile_position.hpp"

#include <cmath>

namespace tolvane {

size_t percentile_position(size_t count, double fraction) {
  const size_t last = count - 1;
  const double rounded = std::round(static_cast<double>(last) * fraction);
  // Also catches NaN: no comparison holds for it.
  if (!(rounded > 0.0)) return 0;
  if (rounded >= static_cast<double>(last)) return last;
  return static_cast<size_t>(rounded);
}

}  // namespace tolvane
