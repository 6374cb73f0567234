// Compiled by ctest on its own: a reflection list that leaves out or repeats a member must
// not compile (LEFT_OUT, REPEATED), and the complete list must.
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

struct CheckedRow {
  std::string label;
  uint64_t count = 0;
  std::optional<double> bound;
  std::optional<std::string> note;
};

#if defined(LEFT_OUT)
TOLVANE_ROW(CheckedRow, label, count, bound)
#elif defined(REPEATED)
TOLVANE_ROW(CheckedRow, label, count, count, note)
#else
TOLVANE_ROW(CheckedRow, label, count, bound, note)
#endif

}  // namespace tolvane
