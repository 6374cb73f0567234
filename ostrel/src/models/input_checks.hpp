#pragma once
// The checks every fit makes of its rows before anything else, shared so that the two-part
// and the log-normal fit report the same fault first. `Error` is a fit's error record; its
// kind enumeration names these faults alike in both libraries.
#include <Eigen/Dense>
#include <cstdint>
#include <optional>

#include "ostrel/src/models/covariate_patterns.hpp"
#include "ostrel/src/models/model_input.hpp"
#include "ostrel/src/utils.hpp"

namespace ostrel {

template <class Error>
std::optional<Error> check_design_and_outcome(const ModelInput& input) {
  using Kind = decltype(Error::kind);
  const Eigen::MatrixXd& x = input.design;
  const Eigen::MatrixXd& y = input.outcome;
  if (x.cols() == 0) return Error{Kind::EmptyDesign};
  if (y.cols() != 1) return Error{Kind::OutcomeNotColumn};
  if (x.rows() != y.rows()) {
    return Error{Kind::DimensionMismatch, static_cast<uint64_t>(x.rows()),
                 static_cast<uint64_t>(y.rows())};
  }
  if (!all_finite(x) || !all_finite(y)) return Error{Kind::NonFiniteInput};
  if ((y.array() < 0.0).any()) return Error{Kind::NegativeOutcome};
  return std::nullopt;
}

// The same checks of the rows behind pattern sums, in the same order.
template <class Error>
std::optional<Error> check_pattern_sums(const PatternSums& sums) {
  using Kind = decltype(Error::kind);
  if (sums.design().cols() == 0) return Error{Kind::EmptyDesign};
  if (sums.non_finite_design() || sums.non_finite_rows() > 0) return Error{Kind::NonFiniteInput};
  if (sums.negative_rows() > 0) return Error{Kind::NegativeOutcome};
  return std::nullopt;
}

}  // namespace ostrel
