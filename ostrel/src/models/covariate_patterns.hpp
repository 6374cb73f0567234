#pragma once
// A sample summarised by its covariate patterns, the distinct rows of its design. Both cost
// models depend on the rows only through sums per pattern, so a categorical design of
// millions of rows fits at the cost of its few dozen patterns.
#include <Eigen/Dense>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brindel/src/interner.hpp"

namespace ostrel {

// Numbers distinct design rows in order of first appearance. Rows are the same pattern when
// their entries have the same bits.
class CovariatePatternIndex {
 public:
  explicit CovariatePatternIndex(Eigen::Index columns);

  // The pattern of a row, numbered next when it is new; none for a row whose length is not
  // the index's column count.
  std::optional<size_t> find_or_add(std::span<const double> row);
  size_t size() const { return patterns_.size(); }
  // One row per pattern, in numbering order.
  Eigen::MatrixXd design() const;

 private:
  // A row compared by the bits of its entries, so -0.0 and 0.0 differ and a NaN equals itself.
  struct RowBits {
    std::span<const double> row;
    bool operator==(const RowBits& other) const;
  };
  struct RowBitsOf {
    RowBits operator()(const std::vector<double>& row) const { return {row}; }
  };
  struct RowBitsHash {
    size_t operator()(const RowBits& key) const;
  };

  Eigen::Index columns_;
  brindel::Interner<std::vector<double>, RowBitsOf, RowBitsHash> patterns_;
};

struct CovariatePatterns {
  Eigen::MatrixXd design;           // one row per pattern
  std::vector<size_t> row_pattern;  // the pattern of every row of the sample
};

CovariatePatterns find_covariate_patterns(const Eigen::Ref<const Eigen::MatrixXd>& design);

// What both cost models need of the rows of one pattern.
struct PatternTotals {
  uint64_t rows = 0;
  uint64_t positive_rows = 0;  // rows with outcome y > 0
  double sum_y = 0.0;          // over the positive rows
  double sum_log_y = 0.0;      // over the positive rows
  // Rows whose outcome fails the input checks: they are only counted, and make the fits fail
  // as the same rows would.
  uint64_t non_finite_rows = 0;
  uint64_t negative_rows = 0;
};

// The totals of a sample's rows per covariate pattern.
class PatternSums {
 public:
  explicit PatternSums(Eigen::MatrixXd design);

  const Eigen::MatrixXd& design() const { return design_; }
  size_t patterns() const { return totals_.size(); }
  const PatternTotals& operator[](size_t pattern) const { return totals_[pattern]; }
  // Over all patterns.
  uint64_t positive_rows() const;
  uint64_t non_finite_rows() const;
  uint64_t negative_rows() const;
  // True when a pattern with rows has a non-finite design entry.
  bool non_finite_design() const;

  // Back to no rows; the design stays.
  void clear();

  // One row of pattern `pattern` (below patterns()) with outcome y; log_y is used only when
  // y > 0 and must be ln(y) then. Without branches on y, which is positive in no predictable
  // order, and every count kept per pattern, so that adding rows chains no additions.
  void add(size_t pattern, double y, double log_y) {
    PatternTotals& totals = totals_[pattern];
    const bool positive = y > 0.0;
    // All bits kept for a positive y, none (+0.0) otherwise; adding +0.0 leaves every sum as
    // it was (none is ever -0.0).
    const uint64_t keep = uint64_t{0} - uint64_t{positive};
    ++totals.rows;
    totals.positive_rows += positive ? 1 : 0;
    totals.sum_y += std::bit_cast<double>(std::bit_cast<uint64_t>(y) & keep);
    totals.sum_log_y += std::bit_cast<double>(std::bit_cast<uint64_t>(log_y) & keep);
    totals.non_finite_rows += std::isfinite(y) ? 0 : 1;
    totals.negative_rows += y < 0.0 ? 1 : 0;
  }

 private:
  Eigen::MatrixXd design_;
  std::vector<PatternTotals> totals_;
};

}  // namespace ostrel
