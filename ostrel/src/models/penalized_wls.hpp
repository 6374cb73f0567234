#pragma once
// One penalised weighted least-squares step of the two-part fitting loops.
#include <Eigen/Dense>

#include "brindel/src/expected.hpp"
#include "ostrel/src/models/matrix_ops.hpp"
#include "ostrel/src/models/two_part.hpp"

namespace ostrel {

// New coefficients for design x, working weights w and working response z. Elastic net
// by coordinate descent (never fails), every other penalty by the normal equations
// (NonFiniteSolution when the solve fails). Only the options' penalty is read.
brindel::expected<Eigen::VectorXd, TwoPartError> penalized_wls_step(
    const Eigen::Ref<const Eigen::MatrixXd>& x, const Eigen::Ref<const Eigen::VectorXd>& w,
    const Eigen::Ref<const Eigen::VectorXd>& z, const TwoPartOptions& options);

// Adds the penalty diagonal (when it has a value above 0) and solves; NonFiniteSolution
// when the solve fails. Not for the elastic net, which has no normal equations.
brindel::expected<Eigen::VectorXd, TwoPartError> solve_normal_equations(NormalEquations eq,
                                                                        const Penalty& penalty);

}  // namespace ostrel
