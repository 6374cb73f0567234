#pragma once
// Element-wise column builders, row selection and the weighted cross-products of the
// model library. The weight diagonal is never stored: products need memory linear in n.
#include <Eigen/Dense>
#include <algorithm>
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

namespace detail {

// Rows per block of the cross-products: a block's columns stay in the first-level cache.
inline constexpr Eigen::Index kBlockRows = 512;

// Adds rows [start, start + m) to the upper triangle of X'WX and to X'Wz; `scaled` holds
// at least m entries of scratch.
void accumulate_block(const Eigen::Ref<const Eigen::MatrixXd>& x, Eigen::Index start,
                      Eigen::Index m, const double* w, const double* z, NormalEquations& eq,
                      Eigen::VectorXd& scaled);

// Copies the upper triangle of X'WX to the lower one.
void mirror_upper(Eigen::MatrixXd& lhs);

}  // namespace detail

// X'WX and X'Wz where the weights and response follow from eta = X b: a single pass over
// the rows, block by block, with nothing of length n stored. `working(start, m, eta, w, z)`
// fills w[0..m) and z[0..m) for rows [start, start + m) from eta[0..m).
template <class Working>
NormalEquations reweighted_normal_equations(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                            const Eigen::Ref<const Eigen::VectorXd>& b,
                                            Working&& working) {
  const Eigen::Index p = x.cols();
  NormalEquations eq{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd::Zero(p)};
  Eigen::VectorXd eta(detail::kBlockRows), w(detail::kBlockRows), z(detail::kBlockRows),
      scaled(detail::kBlockRows);
  for (Eigen::Index start = 0; start < x.rows(); start += detail::kBlockRows) {
    const Eigen::Index m = std::min(detail::kBlockRows, x.rows() - start);
    eta.head(m).setZero();
    for (Eigen::Index j = 0; j < p; ++j) eta.head(m) += x.col(j).segment(start, m) * b[j];
    working(start, m, eta.data(), w.data(), z.data());
    detail::accumulate_block(x, start, m, w.data(), z.data(), eq, scaled);
  }
  detail::mirror_upper(eq.lhs);
  return eq;
}

}  // namespace ostrel
