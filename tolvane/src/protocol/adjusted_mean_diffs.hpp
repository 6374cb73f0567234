#pragma once
// Adjusted mean difference between cases and non-cases: both cost models fitted on one
// sample, every row predicted once as a case and once as a non-case.
#include <cstdint>
#include <optional>
#include <span>

#include "ostrel/src/models/model_input.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/protocol/model_design.hpp"

namespace tolvane {

struct AdjustedMeanDiffs {
  // Absent when the sample is empty or the fit failed.
  std::optional<double> two_part;
  std::optional<double> lognormal;
  uint64_t n_rows = 0;
  uint64_t n_positive = 0;
};

// Both estimates on a design whose column kCaseColumn is the case flag.
// check Skip: the sample is known to pass both fits' input checks.
AdjustedMeanDiffs estimate_adjusted_mean_diffs(const ostrel::ModelInput& sample,
                                               ostrel::InputCheck check = ostrel::InputCheck::Run);

AdjustedMeanDiffs fit_adjusted_mean_diffs(std::span<const PanelRow> rows, OutcomeSelector selector);

}  // namespace tolvane
