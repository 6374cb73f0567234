#include "ostrel/src/models/matrix_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel {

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

NormalEquations weighted_normal_equations(const Eigen::Ref<const Eigen::MatrixXd>& x,
                                          const Eigen::Ref<const Eigen::VectorXd>& w,
                                          const Eigen::Ref<const Eigen::VectorXd>& z) {
  const Eigen::Index p = x.cols();
  NormalEquations eq{Eigen::MatrixXd::Zero(p, p), Eigen::VectorXd::Zero(p)};
  Eigen::VectorXd scaled(detail::kBlockRows);
  for (Eigen::Index start = 0; start < x.rows(); start += detail::kBlockRows) {
    const Eigen::Index m = std::min(detail::kBlockRows, x.rows() - start);
    detail::accumulate_block(x, start, m, w.data() + start, z.data() + start, eq, scaled);
  }
  detail::mirror_upper(eq.lhs);
  return eq;
}

namespace detail {
namespace {

// Eigen sums a dot product of doubles in pairs of two-double packets: lanes (i mod 4) of
// the products, the two packets added, a last whole packet, the two lanes, then an odd tail.
// These helpers add the products in exactly that order, for C dot products of `a` at once,
// so one pass over a block serves them all with the same results.
constexpr bool kTwoDoublePackets = Eigen::internal::packet_traits<double>::size == 2;

// Two doubles as one value: the compiler keeps the pairs in vector registers.
typedef double Pair __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int C>
void packet_order_dots(const double* a, const double* const* b, Eigen::Index m, double* out) {
  if (m < 2) {
    for (int c = 0; c < C; ++c) out[c] = a[0] * b[c][0];
    return;
  }
  const double* col[C];
  for (int c = 0; c < C; ++c) col[c] = b[c];
  const Eigen::Index end2 = m / 4 * 4;
  const Eigen::Index end = m / 2 * 2;
  Pair r0[C];
  for (int c = 0; c < C; ++c) r0[c] = load_pair(a) * load_pair(col[c]);
  if (end > 2) {
    Pair r1[C];
    for (int c = 0; c < C; ++c) r1[c] = load_pair(a + 2) * load_pair(col[c] + 2);
    for (Eigen::Index i = 4; i < end2; i += 4) {
      const Pair a0 = load_pair(a + i);
      const Pair a1 = load_pair(a + i + 2);
      for (int c = 0; c < C; ++c) {
        r0[c] = r0[c] + a0 * load_pair(col[c] + i);
        r1[c] = r1[c] + a1 * load_pair(col[c] + i + 2);
      }
    }
    for (int c = 0; c < C; ++c) r0[c] = r0[c] + r1[c];
    if (end > end2) {
      const Pair a0 = load_pair(a + end2);
      for (int c = 0; c < C; ++c) r0[c] = r0[c] + a0 * load_pair(col[c] + end2);
    }
  }
  for (int c = 0; c < C; ++c) {
    double r = r0[c][0] + r0[c][1];
    if (end < m) r = r + a[m - 1] * col[c][m - 1];
    out[c] = r;
  }
}

// out[c] = a . b[c] for c < count, in groups of up to four per pass.
void dots(const double* a, const double* const* b, int count, Eigen::Index m, double* out) {
  while (count > 0) {
    const int group = std::min(count, 4);
    switch (group) {
      case 1:
        packet_order_dots<1>(a, b, m, out);
        break;
      case 2:
        packet_order_dots<2>(a, b, m, out);
        break;
      case 3:
        packet_order_dots<3>(a, b, m, out);
        break;
      default:
        packet_order_dots<4>(a, b, m, out);
        break;
    }
    b += group;
    out += group;
    count -= group;
  }
}

}  // namespace

void accumulate_block(const Eigen::Ref<const Eigen::MatrixXd>& x, Eigen::Index start,
                      Eigen::Index m, const double* w, const double* z, NormalEquations& eq,
                      Eigen::VectorXd& scaled) {
  const Eigen::Map<const Eigen::VectorXd> weights(w, m);
  const Eigen::Index p = x.cols();
  // Columns whose rows are not adjacent, or another packet width, take Eigen's own dots.
  if (!kTwoDoublePackets || x.innerStride() != 1 || m == 0 || p > 64) {
    for (Eigen::Index j = 0; j < p; ++j) {
      scaled.head(m) = weights.cwiseProduct(x.col(j).segment(start, m));
      for (Eigen::Index k = j; k < p; ++k) {
        eq.lhs(j, k) += scaled.head(m).dot(x.col(k).segment(start, m));
      }
      if (z != nullptr) eq.rhs[j] += scaled.head(m).dot(Eigen::Map<const Eigen::VectorXd>(z, m));
    }
    return;
  }
  const double* columns[65];
  double sums[65];
  for (Eigen::Index j = 0; j < p; ++j) {
    scaled.head(m) = weights.cwiseProduct(x.col(j).segment(start, m));
    int count = 0;
    for (Eigen::Index k = j; k < p; ++k) columns[count++] = x.col(k).segment(start, m).data();
    if (z != nullptr) columns[count++] = z;
    dots(scaled.data(), columns, count, m, sums);
    int c = 0;
    for (Eigen::Index k = j; k < p; ++k) eq.lhs(j, k) += sums[c++];
    if (z != nullptr) eq.rhs[j] += sums[c];
  }
}

void mirror_upper(Eigen::MatrixXd& lhs) {
  for (Eigen::Index j = 0; j < lhs.cols(); ++j) {
    for (Eigen::Index k = j + 1; k < lhs.rows(); ++k) lhs(k, j) = lhs(j, k);
  }
}

}  // namespace detail

}  // namespace ostrel
