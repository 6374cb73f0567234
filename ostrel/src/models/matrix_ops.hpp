#pragma once
// Element-wise builders, row selection and the weighted cross-products of the model
// library. The weight diagonal is never stored: the products work through the rows block by
// block, so their memory does not grow with n.
#include <Eigen/Dense>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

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

// Values of a function of one double remembered by the argument's bits. Designs with few
// distinct rows (categorical covariates) give few distinct linear predictors per step, so
// exp and its kin are computed once per distinct value; a value read back is exactly the one
// computed, so results do not change. Direct-mapped: a clash only costs a recomputation.
template <class Value>
class Memo {
 public:
  // `initial` must be the function's value at +0.0, which fills every entry.
  explicit Memo(Value initial) : entries_(kSize, Entry{0, initial}) {}

  template <class Compute>
  Value operator()(double x, Compute&& compute) {
    const auto bits = std::bit_cast<uint64_t>(x);
    Entry& entry = entries_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (entry.bits != bits) {
      entry.bits = bits;
      entry.value = compute(x);
    }
    return entry.value;
  }

 private:
  static constexpr int kBits = 10;
  static constexpr size_t kSize = size_t{1} << kBits;
  struct Entry {
    uint64_t bits;
    Value value;
  };
  std::vector<Entry> entries_;
};

// std::exp through a memo.
class ExpMemo {
 public:
  ExpMemo() : memo_(std::exp(0.0)) {}
  double operator()(double x) {
    return memo_(x, [](double v) { return std::exp(v); });
  }

 private:
  Memo<double> memo_;
};

// logistic() with its exp taken from the memo.
inline double logistic(double eta, ExpMemo& exp) {
  return 1.0 / (exp(-eta) + 1.0);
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

// As for_each_row_block, but calls f(start, m, eta1, eta0) with column `column` of x read as
// 1.0 for eta1 and as 0.0 for eta0: the linear predictors of two modified copies of the
// design, formed with the same operations and without the copies.
template <class F>
void for_each_contrast_block(const Eigen::Ref<const Eigen::MatrixXd>& x,
                             const Eigen::Ref<const Eigen::MatrixXd>& coefficients,
                             Eigen::Index column, F&& f) {
  Eigen::MatrixXd eta1(detail::kBlockRows, coefficients.cols());
  Eigen::MatrixXd eta0(detail::kBlockRows, coefficients.cols());
  for (Eigen::Index start = 0; start < x.rows(); start += detail::kBlockRows) {
    const Eigen::Index m = std::min(detail::kBlockRows, x.rows() - start);
    eta1.topRows(m).setZero();
    eta0.topRows(m).setZero();
    for (Eigen::Index c = 0; c < coefficients.cols(); ++c) {
      for (Eigen::Index j = 0; j < x.cols(); ++j) {
        const double b = coefficients(j, c);
        if (j == column) {
          eta1.col(c).head(m).array() += 1.0 * b;
          eta0.col(c).head(m).array() += 0.0 * b;
        } else {
          eta1.col(c).head(m) += x.col(j).segment(start, m) * b;
          eta0.col(c).head(m) += x.col(j).segment(start, m) * b;
        }
      }
    }
    f(start, m, static_cast<const Eigen::MatrixXd&>(eta1),
      static_cast<const Eigen::MatrixXd&>(eta0));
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
