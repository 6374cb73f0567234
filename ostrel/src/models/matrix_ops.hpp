#pragma once
// Element-wise column builders, row selection and the weighted cross-products of the
// model library. The weight diagonal is never stored: products need memory linear in n.
#include <Eigen/Dense>
#include <span>

namespace ostrel {

// 1 / (exp(-eta) + 1), no clamping.
Eigen::VectorXd logistic(const Eigen::Ref<const Eigen::VectorXd>& eta);
// exp(eta) times the factor (1.0: the plain exponential).
Eigen::VectorXd exponential(const Eigen::Ref<const Eigen::VectorXd>& eta, double factor = 1.0);
// 1.0 where y > 0, else 0.0.
Eigen::VectorXd indicator(const Eigen::Ref<const Eigen::VectorXd>& y);
// max(floor, mu (1 - mu)) x w; a NaN variance gives the floor.
double logistic_working_weight(double mu, double w, double floor);

// Row k of the result is row rows[k] of the matrix.
Eigen::MatrixXd select_rows(const Eigen::Ref<const Eigen::MatrixXd>& matrix,
                            std::span<const Eigen::Index> rows);
// Entry k of the result is entry rows[k] of the column.
Eigen::VectorXd select_entries(const Eigen::Ref<const Eigen::VectorXd>& column,
                               std::span<const Eigen::Index> rows);

// X'WX: entry (j, k) = sum over i of w_i x_ij x_ik.
Eigen::MatrixXd weighted_gram(const Eigen::Ref<const Eigen::MatrixXd>& x,
                              const Eigen::Ref<const Eigen::VectorXd>& w);

struct NormalEquations {
  Eigen::MatrixXd lhs;  // X'WX
  Eigen::VectorXd rhs;  // X'Wz
};

// X'WX and X'Wz in one pass over the rows.
NormalEquations weighted_normal_equations(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                          const Eigen::Ref<const Eigen::VectorXd>& w,
                                          const Eigen::Ref<const Eigen::VectorXd>& z);

}  // namespace ostrel
