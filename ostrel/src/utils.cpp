/*
 * Implements the shared numeric helpers; inversion reuses the linear solve against an identity
 * matrix, so both report failure the same way.
 */
#include "ostrel/src/utils.hpp"

#include <algorithm>

#include "brindel/src/expected.hpp"

namespace ostrel {

double capped_count(uint64_t count) {
  return static_cast<double>(std::min(count, kMaxFloatCount));
}

bool all_finite(const Eigen::Ref<const Eigen::MatrixXd>& matrix) {
  return matrix.allFinite();
}

double mean_of_column(const Eigen::Ref<const Eigen::VectorXd>& column) {
  double sum = 0.0;
  for (Eigen::Index i = 0; i < column.size(); ++i) sum += column[i];
  // An empty column divides 0.0 by 0.0 and yields NaN; the count is capped before conversion.
  return sum / capped_count(static_cast<uint64_t>(column.size()));
}

brindel::expected<Eigen::MatrixXd, SolveFailure> solve_linear_system(
    const Eigen::Ref<const Eigen::MatrixXd>& a, const Eigen::Ref<const Eigen::MatrixXd>& b) {
  Eigen::FullPivLU<Eigen::MatrixXd> lu(a);
  // The factorisation zeroes the free variables of a singular matrix instead of failing,
  // so an exactly zero pivot is checked here; tiny pivots still count.
  lu.setThreshold(0.0);
  // Fewer nonzero pivots than rows means the matrix is rank-deficient; for example, a 2x2 matrix
  // with a zero row has one nonzero pivot and is refused.
  if (lu.nonzeroPivots() < a.rows()) return brindel::fail(SolveFailure{});
  Eigen::MatrixXd solution = lu.solve(b);
  // A nonsingular but badly conditioned matrix, or NaN input, can still give inf or NaN entries,
  // so the result is checked as well.
  if (!solution.allFinite()) return brindel::fail(SolveFailure{});
  return solution;
}

brindel::expected<Eigen::MatrixXd, SolveFailure> invert_matrix(
    const Eigen::Ref<const Eigen::MatrixXd>& a) {
  // The identity takes the rows and columns of `a`; since `a` must be square, it has as many rows
  // as `a`.
  return solve_linear_system(a, Eigen::MatrixXd::Identity(a.rows(), a.cols()));
}

Eigen::MatrixXd penalty_matrix(Eigen::Index p, double t, bool unpenalized_intercept) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(p, p);
  d.diagonal().setConstant(t);
  // The p > 0 guard keeps a 0x0 matrix from being indexed.
  if (unpenalized_intercept && p > 0) d(0, 0) = 0.0;
  return d;
}

}  // namespace ostrel
