/*
 * Selects rows and builds weighted normal equations X'WX and X'Wz in fixed-size row blocks.
 * accumulate_block adds one block's upper triangle, and mirror_upper completes the symmetric
 * matrix once all blocks are in.
 */
#include "ostrel/src/models/matrix_ops.hpp"

#include <algorithm>

namespace ostrel {

Eigen::MatrixXd select_rows(const Eigen::Ref<const Eigen::MatrixXd>& matrix,
                            std::span<const Eigen::Index> rows) {
  const auto count = static_cast<Eigen::Index>(rows.size());
  Eigen::MatrixXd out(count, matrix.cols());
  // Columns outermost so that writes follow Eigen's column-major order.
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

NormalEquations weighted_normal_equations(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                          const Eigen::Ref<const Eigen::VectorXd>& w,
                                          const Eigen::Ref<const Eigen::VectorXd>& z) {
  const Eigen::Index p = x.cols();
  NormalEquations eq{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd::Zero(p)};
  Eigen::VectorXd scaled(detail::kBlockRows);
  for (Eigen::Index start = 0; start < x.rows(); start += detail::kBlockRows) {
    // The last block takes the remaining rows; for example, n = kBlockRows + 5 gives blocks of
    // kBlockRows and 5.
    const Eigen::Index m = std::min(detail::kBlockRows, x.rows() - start);
    // w and z are read as contiguous arrays of x.rows() entries.
    detail::accumulate_block(x, start, m, w.data() + start, z.data() + start, eq, scaled);
  }
  detail::mirror_upper(eq.lhs);
  return eq;
}

namespace detail {

void accumulate_block(const Eigen::Ref<const Eigen::MatrixXd>& x, Eigen::Index start,
                      Eigen::Index m, const double* w, const double* z, NormalEquations& eq,
                      Eigen::VectorXd& scaled) {
  const Eigen::Map<const Eigen::VectorXd> weights(w, m);
  const Eigen::Index p = x.cols();
  for (Eigen::Index j = 0; j < p; ++j) {
    scaled.head(m) = weights.cwiseProduct(x.col(j).segment(start, m));
    // Only k >= j is summed, so the lower triangle stays untouched until mirror_upper; scaled must
    // hold at least m entries.
    for (Eigen::Index k = j; k < p; ++k) {
      eq.lhs(j, k) += scaled.head(m).dot(x.col(k).segment(start, m));
    }
    // With no z the right-hand side is left unchanged.
    if (z != nullptr) eq.rhs[j] += scaled.head(m).dot(Eigen::Map<const Eigen::VectorXd>(z, m));
  }
}

void mirror_upper(Eigen::MatrixXd& lhs) {
  for (Eigen::Index j = 0; j < lhs.cols(); ++j) {
    // Copies each upper entry below the diagonal; lhs is taken as square.
    for (Eigen::Index k = j + 1; k < lhs.rows(); ++k) lhs(k, j) = lhs(j, k);
  }
}

}  // namespace detail

}  // namespace ostrel
