#include "ostrel/src/models/penalty.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

// max(x, 0) that gives 0 for NaN.
double non_negative(double x) {
  return x > 0.0 ? x : 0.0;
}

}  // namespace

std::optional<double> penalty_value(const Penalty& penalty) {
  switch (penalty.kind) {
    case PenaltyKind::None:
      return std::nullopt;
    case PenaltyKind::Ridge:
      return non_negative(penalty.lambda);
    case PenaltyKind::ElasticNet:
      // std::clamp keeps a NaN alpha NaN, which then keeps D out of the equations.
      return (1.0 - std::clamp(penalty.alpha, 0.0, 1.0)) * non_negative(penalty.lambda);
    case PenaltyKind::GaussianPrior: {
      const double sd = penalty.lambda >= 1e-8 ? penalty.lambda : 1e-8;
      return 1.0 / (sd * sd);
    }
  }
  return std::nullopt;
}

}  // namespace ostrel
