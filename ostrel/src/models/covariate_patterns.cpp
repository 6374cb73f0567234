/*
 * Reduces a design to its distinct rows and keeps outcome totals per such pattern.
 * CovariatePatternIndex numbers rows by bit equality, and find_covariate_patterns runs every
 * design row through it to get the pattern design and each row's pattern. PatternSums pairs that
 * design with one PatternTotals per pattern, filled by add and summed by the count queries.
 */
#include "ostrel/src/models/covariate_patterns.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace ostrel {

bool CovariatePatternIndex::RowBits::operator==(const RowBits& other) const {
  return std::ranges::equal(row, other.row, [](double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
  });
}

size_t CovariatePatternIndex::RowBitsHash::operator()(const RowBits& key) const {
  size_t h = 0;
  // Hashing the same bits that equality compares keeps equal rows, NaN included, under one hash.
  for (const double v : key.row) h = brindel::hash_combine(h, std::bit_cast<uint64_t>(v));
  return h;
}

CovariatePatternIndex::CovariatePatternIndex(Eigen::Index columns) : columns_(columns) {}

std::optional<size_t> CovariatePatternIndex::find_or_add(std::span<const double> row) {
  if (row.size() != static_cast<size_t>(columns_)) return std::nullopt;
  // The key looked up is a span over the caller's row; the lambda supplies the vector kept for a
  // new pattern.
  return patterns_.intern(RowBits{row}, [&] { return std::vector<double>(row.begin(), row.end()); })
      .first;
}

Eigen::MatrixXd CovariatePatternIndex::design() const {
  Eigen::MatrixXd design(static_cast<Eigen::Index>(patterns_.size()), columns_);
  for (size_t g = 0; g < patterns_.size(); ++g) {
    const std::vector<double>& row = patterns_[static_cast<uint32_t>(g)];
    for (Eigen::Index j = 0; j < columns_; ++j) {
      design(static_cast<Eigen::Index>(g), j) = row[static_cast<size_t>(j)];
    }
  }
  return design;
}

CovariatePatterns find_covariate_patterns(const Eigen::Ref<const Eigen::MatrixXd>& design) {
  CovariatePatternIndex index(design.cols());
  CovariatePatterns patterns;
  patterns.row_pattern.reserve(static_cast<size_t>(design.rows()));
  std::vector<double> row(static_cast<size_t>(design.cols()));
  for (Eigen::Index i = 0; i < design.rows(); ++i) {
    // The buffer is rewritten for every row; earlier patterns are unaffected since each is kept as
    // its own vector.
    for (Eigen::Index j = 0; j < design.cols(); ++j) row[static_cast<size_t>(j)] = design(i, j);
    // Never empty: the buffer always has design.cols() entries.
    patterns.row_pattern.push_back(*index.find_or_add(row));
  }
  patterns.design = index.design();
  return patterns;
}

PatternSums::PatternSums(Eigen::MatrixXd design)
    : design_(std::move(design)), totals_(static_cast<size_t>(design_.rows())) {}

uint64_t PatternSums::positive_rows() const {
  uint64_t count = 0;
  for (const PatternTotals& t : totals_) count += t.positive_rows;
  return count;
}

uint64_t PatternSums::non_finite_rows() const {
  uint64_t count = 0;
  for (const PatternTotals& t : totals_) count += t.non_finite_rows;
  return count;
}

uint64_t PatternSums::negative_rows() const {
  uint64_t count = 0;
  for (const PatternTotals& t : totals_) count += t.negative_rows;
  return count;
}

bool PatternSums::non_finite_design() const {
  for (size_t g = 0; g < totals_.size(); ++g) {
    // Patterns that received no row are skipped, so a non-finite entry there does not fail the
    // checks.
    if (totals_[g].rows > 0 && !design_.row(static_cast<Eigen::Index>(g)).allFinite()) return true;
  }
  return false;
}

void PatternSums::clear() {
  std::fill(totals_.begin(), totals_.end(), PatternTotals{});
}

}  // namespace ostrel
