#pragma once
// A sample summarised by its covariate patterns, the distinct rows of its design. Both cost
// models depend on the rows only through sums per pattern, so a categorical design of
// millions of rows fits at the cost of its few dozen patterns.
#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace ostrel {

// Numbers distinct design rows in order of first appearance. Rows are the same pattern when
// their entries have the same bits.
class CovariatePatternIndex {
 public:
  explicit CovariatePatternIndex(Eigen::Index columns);

  // The pattern of a row of `columns` entries, numbered next when it is new.
  size_t find_or_add(std::span<const double> row);
  size_t size() const { return count_; }
  // One row per pattern, in numbering order.
  Eigen::MatrixXd design() const;

 private:
  Eigen::Index columns_;
  size_t count_ = 0;
  std::vector<double> entries_;  // row after row
  std::unordered_multimap<uint64_t, size_t> by_hash_;
};

struct CovariatePatterns {
  Eigen::MatrixXd design;           // one row per pattern
  std::vector<size_t> row_pattern;  // the pattern of every row of the sample
};

CovariatePatterns find_covariate_patterns(const Eigen::Ref<const Eigen::MatrixXd>& design);

// Per pattern: the rows, the rows with outcome y > 0, and the sums of y and ln y over those.
// Rows whose outcome fails the input checks are only counted, and make the fits fail as the
// same rows would.
class PatternSums {
 public:
  explicit PatternSums(Eigen::MatrixXd design);

  const Eigen::MatrixXd& design() const { return design_; }
  size_t patterns() const { return rows_.size(); }
  std::span<const uint64_t> rows() const { return rows_; }
  std::span<const uint64_t> positive_rows() const { return positive_rows_; }
  std::span<const double> sum_y() const { return sum_y_; }
  std::span<const double> sum_log_y() const { return sum_log_y_; }
  uint64_t non_finite_rows() const { return non_finite_rows_; }
  uint64_t negative_rows() const { return negative_rows_; }

  // Back to no rows; the design stays.
  void clear();

  // One row of pattern `pattern` (below patterns()) with outcome y; log_y is read only when
  // y > 0 and must be ln(y) then. Without branches on y: costs are positive in no
  // predictable order.
  void add(size_t pattern, double y, double log_y) {
    const bool positive = y > 0.0;
    ++rows_[pattern];
    positive_rows_[pattern] += positive ? 1 : 0;
    // Adding +0.0 leaves every sum as it was (none is ever -0.0).
    sum_y_[pattern] += positive ? y : 0.0;
    sum_log_y_[pattern] += positive ? log_y : 0.0;
    non_finite_rows_ += std::isfinite(y) ? 0 : 1;
    negative_rows_ += y < 0.0 ? 1 : 0;
  }

 private:
  Eigen::MatrixXd design_;
  std::vector<uint64_t> rows_;
  std::vector<uint64_t> positive_rows_;
  std::vector<double> sum_y_;
  std::vector<double> sum_log_y_;
  uint64_t non_finite_rows_ = 0;
  uint64_t negative_rows_ = 0;
};

}  // namespace ostrel
