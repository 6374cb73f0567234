/*
 * Accumulates a running sum and count per side, case or control, and divides case by control,
 * returning 0.0 when control is exactly zero.
 */
#include "tolvane/src/protocol/case_control_means.hpp"

namespace tolvane {

void CaseControlMeans::add(bool is_case, double value) {
  if (is_case) {
    case_sum_ += value;
    ++case_count_;
  } else {
    control_sum_ += value;
    ++control_count_;
  }
}

double case_control_ratio(double case_value, double control_value) {
  return control_value == 0.0 ? 0.0 : case_value / control_value;
}

}  // namespace tolvane
