#pragma once
// Element-wise builders, row selection and the weighted cross-products of the model
// library. The weight diagonal is never stored: the products work through the rows block by
// block, so their memory does not grow with n.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <span>

namespace ostrel {

// 1 / (exp(-eta) + 1), no clamping: a large |eta| gives exactly 0 or 1.
inline double logistic(double eta) {
  return 1.0 / (std::exp(-eta) + 1.0);
}
// max(floor, mu (1 - mu)) x w; a NaN variance gives the floor.
inline double logistic_working_weight(double mu, double w, double floor) {
  const double variance = mu * (1.0 - mu);
  return (variance > floor ? variance : floor) * w;
}

// Row k of the result is row rows[k] of the matrix.
Eigen::MatrixXd select_rows(const Eigen::Ref<const Eigen::MatrixXd>& matrix,
                            std::span<const Eigen::Index> rows);
// Entry k of the result is entry rows[k] of the column.
Eigen::VectorXd select_entries(const Eigen::Ref<const Eigen::VectorXd>& column,
                               std::span<const Eigen::Index> rows);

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

// Calls f(start, m, eta) for consecutive blocks of rows [start, start + m), where column c
// of eta holds X b_c over the block (rows 0..m) for column b_c of `coefficients`. One read
// of the design serves every coefficient column; nothing of length n is stored.
template <class F>
void for_each_row_block(const Eigen::Ref<const Eigen::MatrixXd>& x,
                        const Eigen::Ref<const Eigen::MatrixXd>& coefficients, F&& f) {
  Eigen::MatrixXd eta(detail::kBlockRows, coefficients.cols());
  for (Eigen::Index start = 0; start < x.rows(); start += detail::kBlockRows) {
    const Eigen::Index m = std::min(detail::kBlockRows, x.rows() - start);
    eta.topRows(m).setZero();
    for (Eigen::Index c = 0; c < coefficients.cols(); ++c) {
      for (Eigen::Index j = 0; j < x.cols(); ++j) {
        eta.col(c).head(m) += x.col(j).segment(start, m) * coefficients(j, c);
      }
    }
    f(start, m, static_cast<const Eigen::MatrixXd&>(eta));
  }
}

// X'WX and X'Wz where the weights and response follow from eta = X b, in one pass.
// `working(start, m, eta, w, z)` fills w[0..m) and z[0..m) for rows [start, start + m).
template <class Working>
NormalEquations reweighted_normal_equations(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                            const Eigen::Ref<const Eigen::VectorXd>& b,
                                            Working&& working) {
  const Eigen::Index p = x.cols();
  NormalEquations eq{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd::Zero(p)};
  Eigen::VectorXd w(detail::kBlockRows), z(detail::kBlockRows), scaled(detail::kBlockRows);
  for_each_row_block(x, b, [&](Eigen::Index start, Eigen::Index m, const Eigen::MatrixXd& eta) {
    working(start, m, eta.data(), w.data(), z.data());
    detail::accumulate_block(x, start, m, w.data(), z.data(), eq, scaled);
  });
  detail::mirror_upper(eq.lhs);
  return eq;
}

}  // namespace ostrel
