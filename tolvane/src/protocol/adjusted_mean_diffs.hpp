#pragma once
// Adjusted mean difference between cases and non-cases: both cost models fitted on one
// sample, every row predicted once as a case and once as a non-case.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ostrel/src/models/covariate_patterns.hpp"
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

AdjustedMeanDiffs fit_adjusted_mean_diffs(std::span<const PanelRow> rows, OutcomeSelector selector);
// One per outcome of the sample, in its order.
std::vector<AdjustedMeanDiffs> fit_adjusted_mean_diffs(const ModelSample& sample);

// Both estimates of each outcome from its pattern sums (all on one design, column kCaseColumn
// the case flag) and the rows' patterns in row order: each row's difference is its
// pattern's, and the differences are summed in that order.
std::vector<AdjustedMeanDiffs> estimate_adjusted_mean_diffs(
    std::span<const ostrel::PatternSums> sums, std::span<const size_t> row_patterns);

}  // namespace tolvane
