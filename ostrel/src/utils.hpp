#pragma once
// Shared numeric helpers of the model library: finiteness, column means, linear solves.
#include <Eigen/Dense>
#include <cstdint>

#include "brindel/src/expected.hpp"

namespace ostrel {

// Counts that enter floating-point arithmetic are capped at this value first.
inline constexpr uint64_t kMaxFloatCount = 4294967295u;

// The count as a 64-bit float, capped at kMaxFloatCount.
double capped_count(uint64_t count);

// True when no entry is infinite or NaN (true for an empty matrix).
bool all_finite(const Eigen::Ref<const Eigen::MatrixXd>& matrix);

// Sum in row order divided by the (capped) row count; NaN for an empty column.
double mean_of_column(const Eigen::Ref<const Eigen::VectorXd>& column);

// A linear solve or inverse that gave a non-finite entry (or met an exactly zero pivot).
struct SolveFailure {
  friend bool operator==(const SolveFailure&, const SolveFailure&) = default;
};

// X with A X = B by LU with full pivoting; A must be square with as many rows as B.
brindel::expected<Eigen::MatrixXd, SolveFailure> solve_linear_system(
    const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b);

// A^-1 as the solve against the identity.
brindel::expected<Eigen::MatrixXd, SolveFailure> invert_matrix(
    const Eigen::Ref<const Eigen::MatrixXd>& a);

// p x p diagonal of t, with entry (0,0) = 0 when the intercept is unpenalised.
Eigen::MatrixXd penalty_matrix(Eigen::Index p, double t, bool unpenalized_intercept);

}  // namespace ostrel
