/*
 * Computes one penalised weighted least-squares step. The elastic net runs cyclic coordinate
 * descent over whole columns and keeps a running residual. Every other penalty builds X'WX and
 * X'Wz, adds the diagonal from penalty_value, and solves that linear system.
 */
#include "ostrel/src/models/penalized_wls.hpp"

#include <algorithm>
#include <cmath>

#include "brindel/src/expected.hpp"
#include "ostrel/src/models/matrix_ops.hpp"
#include "ostrel/src/utils.hpp"

namespace ostrel {
namespace {

// After this many sweeps the last b is returned as it stands, without an error.
constexpr int kMaxSweeps = 200;
constexpr double kSweepBound = 1e-6;
// Keeps every curvature positive, so the divisions by s[j] never divide by zero.
constexpr double kMinCurvature = 1e-12;

// Example: rho 0.5 with threshold 0.2 gives 0.3; any |rho| up to the threshold gives 0.
double soft_threshold(double rho, double threshold) {
  if (rho > threshold) return rho - threshold;
  if (rho < -threshold) return rho + threshold;
  return 0.0;
}

// Per-column curvature sum_i w_i x_ij^2, kept away from 0 (also for NaN and n = 0).
Eigen::VectorXd column_curvatures(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                  const Eigen::Ref<const Eigen::VectorXd>& w) {
  Eigen::VectorXd s(x.cols());
  for (Eigen::Index j = 0; j < x.cols(); ++j) {
    const double sum = (w.array() * x.col(j).array().square()).sum();
    s[j] = sum > kMinCurvature ? sum : kMinCurvature;
  }
  return s;
}

// Cyclic coordinate descent from b = 0; never fails, even without convergence.
Eigen::VectorXd elastic_net_step(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                 const Eigen::Ref<const Eigen::VectorXd>& w,
                                 const Eigen::Ref<const Eigen::VectorXd>& z,
                                 const Penalty& penalty) {
  // A negative or NaN lambda compares false and becomes 0.
  const double lambda = penalty.lambda > 0.0 ? penalty.lambda : 0.0;
  const double alpha = std::clamp(penalty.alpha, 0.0, 1.0);
  const double threshold = lambda * alpha;
  const Eigen::VectorXd s = column_curvatures(x, w);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(x.cols());
  Eigen::VectorXd r = z;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double largest = 0.0;
    for (Eigen::Index j = 0; j < x.cols(); ++j) {
      // Adding s_j b_j back gives x_j'W times the residual with coefficient j left out.
      const double rho = (x.col(j).array() * w.array() * r.array()).sum() + s[j] * b[j];
      // Example: s 4, lambda 1, alpha 0.5, rho 3 gives (3 - 0.5) / (4 + 0.5) = 0.556.
      const double updated =
          (j == 0 && penalty.unpenalized_intercept)
              ? rho / s[0]
              : soft_threshold(rho, threshold) / std::fma(lambda, 1.0 - alpha, s[j]);
      const double d = updated - b[j];
      if (x.rows() > 0 && d != 0.0) r -= x.col(j) * d;
      if (std::abs(d) > largest) largest = std::abs(d);
      b[j] = updated;
    }
    if (largest < kSweepBound) break;
  }
  return b;
}

}  // namespace

brindel::expected<Eigen::VectorXd, TwoPartError> penalized_wls_step(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& w,
    const Eigen::Ref<const Eigen::VectorXd>& z, const TwoPartOptions& options) {
  const Penalty& penalty = options.penalty;
  if (penalty.kind == PenaltyKind::ElasticNet) return elastic_net_step(x, w, z, penalty);
  return solve_normal_equations(weighted_normal_equations(x, w, z), penalty);
}

brindel::expected<Eigen::VectorXd, TwoPartError> solve_normal_equations(NormalEquations eq,
                                                                        const Penalty& penalty) {
  const std::optional<double> t = penalty_value(penalty);
  // When t is absent, NaN or 0, the equations stay unpenalised.
  if (t && *t > 0.0) eq.lhs += penalty_matrix(eq.lhs.rows(), *t, penalty.unpenalized_intercept);
  auto solved = solve_linear_system(eq.lhs, eq.rhs);
  if (!solved) return brindel::fail(TwoPartError{TwoPartErrorKind::NonFiniteSolution});
  return Eigen::VectorXd(solved->col(0));
}

}  // namespace ostrel
