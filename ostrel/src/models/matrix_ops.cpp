#include "ostrel/src/models/matrix_ops.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

// Rows per block of the cross-products: the scaled block stays in the first-level cache.
constexpr Eigen::Index kBlockRows = 256;

}  // namespace

Eigen::VectorXd logistic(const Eigen::Ref<const Eigen::VectorXd>& eta) {
  return ((-eta.array()).exp() + 1.0).inverse().matrix();
}

Eigen::VectorXd exponential(const Eigen::Ref<const Eigen::VectorXd>& eta, double factor) {
  return (eta.array().exp() * factor).matrix();
}

Eigen::VectorXd indicator(const Eigen::Ref<const Eigen::VectorXd>& y) {
  return (y.array() > 0.0).cast<double>().matrix();
}

double logistic_working_weight(double mu, double w, double floor) {
  const double variance = mu * (1.0 - mu);
  // Written so that a NaN variance falls to the floor.
  return (variance > floor ? variance : floor) * w;
}

Eigen::MatrixXd select_rows(const Eigen::Ref<const Eigen::MatrixXd>& matrix,
                            std::span<const Eigen::Index> rows) {
  const auto count = static_cast<Eigen::Index>(rows.size());
  Eigen::MatrixXd out(count, matrix.cols());
  for (Eigen::Index j = 0; j < matrix.cols(); ++j) {
    for (Eigen::Index k = 0; k < count; ++k) out(k, j) = matrix(rows[k], j);
  }
  return out;
}

Eigen::VectorXd select_entries(const Eigen::Ref<const Eigen::VectorXd>& column,
                               std::span<const Eigen::Index> rows) {
  const auto count = static_cast<Eigen::Index>(rows.size());
  Eigen::VectorXd out(count);
  for (Eigen::Index k = 0; k < count; ++k) out[k] = column[rows[k]];
  return out;
}

Eigen::MatrixXd weighted_gram(const Eigen::Ref<const Eigen::MatrixXd>& x,
                              const Eigen::Ref<const Eigen::VectorXd>& w) {
  const Eigen::Index p = x.cols();
  Eigen::MatrixXd lhs = Eigen::MatrixXd::Zero(p, p);
  Eigen::MatrixXd scaled(kBlockRows, p);
  for (Eigen::Index start = 0; start < x.rows(); start += kBlockRows) {
    const Eigen::Index m = std::min(kBlockRows, x.rows() - start);
    const auto block = x.middleRows(start, m);
    scaled.topRows(m) = block.array().colwise() * w.segment(start, m).array();
    lhs.noalias() += scaled.topRows(m).transpose() * block;
  }
  return lhs;
}

NormalEquations weighted_normal_equations(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                          const Eigen::Ref<const Eigen::VectorXd>& w,
                                          const Eigen::Ref<const Eigen::VectorXd>& z) {
  const Eigen::Index p = x.cols();
  NormalEquations eq{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd::Zero(p)};
  Eigen::MatrixXd scaled(kBlockRows, p);
  for (Eigen::Index start = 0; start < x.rows(); start += kBlockRows) {
    const Eigen::Index m = std::min(kBlockRows, x.rows() - start);
    const auto block = x.middleRows(start, m);
    scaled.topRows(m) = block.array().colwise() * w.segment(start, m).array();
    eq.lhs.noalias() += scaled.topRows(m).transpose() * block;
    eq.rhs.noalias() += scaled.topRows(m).transpose() * z.segment(start, m);
  }
  return eq;
}

}  // namespace ostrel
