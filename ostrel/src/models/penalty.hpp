#pragma once
// Penalties of the two-part model's weighted least-squares steps.
#include <cstdint>
#include <optional>

namespace ostrel {

enum class PenaltyKind : uint8_t { None = 0, Ridge = 1, ElasticNet = 2, GaussianPrior = 3 };

struct Penalty {
  PenaltyKind kind = PenaltyKind::None;
  // When true, coefficient 0 (the intercept) is never penalised.
  bool unpenalized_intercept = false;
  // Penalty strength; for GaussianPrior the prior standard deviation.
  double lambda = 0.0;
  // ElasticNet only: share of the L1 part, clamped to [0, 1] where used.
  double alpha = 0.0;
};

// The diagonal value t a penalty adds to normal equations; none for PenaltyKind::None.
std::optional<double> penalty_value(const Penalty& penalty);

}  // namespace ostrel
