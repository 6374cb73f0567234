#include "ostrel/src/models/covariate_patterns.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace ostrel {
namespace {

uint64_t row_hash(std::span<const double> row) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const double v : row) {
    h ^= std::bit_cast<uint64_t>(v);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

bool same_bits(std::span<const double> a, const double* b) {
  for (size_t j = 0; j < a.size(); ++j) {
    if (std::bit_cast<uint64_t>(a[j]) != std::bit_cast<uint64_t>(b[j])) return false;
  }
  return true;
}

}  // namespace

CovariatePatternIndex::CovariatePatternIndex(Eigen::Index columns) : columns_(columns) {}

std::optional<size_t> CovariatePatternIndex::find_or_add(std::span<const double> row) {
  if (row.size() != static_cast<size_t>(columns_)) return std::nullopt;
  const uint64_t hash = row_hash(row);
  const auto [first, last] = by_hash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (same_bits(row, entries_.data() + it->second * static_cast<size_t>(columns_))) {
      return it->second;
    }
  }
  entries_.insert(entries_.end(), row.begin(), row.end());
  by_hash_.emplace(hash, count_);
  return count_++;
}

Eigen::MatrixXd CovariatePatternIndex::design() const {
  Eigen::MatrixXd design(static_cast<Eigen::Index>(count_), columns_);
  for (size_t g = 0; g < count_; ++g) {
    for (Eigen::Index j = 0; j < columns_; ++j) {
      design(static_cast<Eigen::Index>(g), j) =
          entries_[g * static_cast<size_t>(columns_) + static_cast<size_t>(j)];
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
    for (Eigen::Index j = 0; j < design.cols(); ++j) row[static_cast<size_t>(j)] = design(i, j);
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
    if (totals_[g].rows > 0 && !design_.row(static_cast<Eigen::Index>(g)).allFinite()) return true;
  }
  return false;
}

void PatternSums::clear() {
  std::fill(totals_.begin(), totals_.end(), PatternTotals{});
}

}  // namespace ostrel
