#pragma once
// The covariates and outcomes the protocol models are fitted on, held as covariate patterns:
// every design the protocol fits is categorical, so a sample of millions of rows has a few
// dozen distinct design rows, and both models need only sums per pattern.
#include <Eigen/Dense>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ostrel/src/models/covariate_patterns.hpp"
#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

// The outcome of a row as stored: a cost per person-year, not multiplied by year_fraction.
using OutcomeSelector = double (*)(const PanelRow&);

namespace outcome {
double total(const PanelRow& row);
double lpr(const PanelRow& row);
double lmdb(const PanelRow& row);
double primary_care(const PanelRow& row);
double hospital_drugs(const PanelRow& row);
}  // namespace outcome

// Column of the case flag in every protocol design; the predictions set it to 1 and 0.
inline constexpr Eigen::Index kCaseColumn = 1;

// Column j of a row's design: 0 intercept, 1 case flag, 2 years since index, 3 male sex
// (only the exact text "male"); 0.0 for any other column.
double design_matrix_value(const PanelRow& row, size_t column);
double outcome_value(const PanelRow& row, OutcomeSelector selector);

// A sample ready to fit: the design rows of its patterns (column kCaseColumn the case flag)
// and its rows in sample order, each with its pattern and one or more outcomes, each
// outcome's ln taken once for the log-normal sums. Endpoints fitted on the same rows with the
// same design and the same draws (the cost components) share one sample, so that a resample
// reads each drawn row once for all of them.
class ModelSample {
 public:
  ModelSample(Eigen::MatrixXd patterns, size_t outcomes);

  const Eigen::MatrixXd& patterns() const { return patterns_; }
  size_t outcomes() const { return outcomes_; }
  size_t rows() const { return words_.size() / stride_; }

  void reserve(size_t rows) { words_.reserve(rows * stride_); }
  // A row of pattern `pattern` (below patterns().rows()) with one value per outcome.
  void add_row(size_t pattern, std::span<const double> outcomes);

  size_t pattern(size_t row) const { return static_cast<size_t>(words_[row * stride_]); }
  // Outcome k of the row, and its ln (0.0 where the outcome is not above 0).
  double outcome(size_t row, size_t k) const { return value(row, 1 + 2 * k); }
  double log_outcome(size_t row, size_t k) const { return value(row, 2 + 2 * k); }

  // A row's words in one span: the pattern, then the bits of each outcome and its ln. A
  // resample copies drawn rows whole, one cache line or two, whatever the outcome count.
  size_t words_per_row() const { return stride_; }
  std::span<const uint64_t> row_words(size_t row) const {
    return {words_.data() + row * stride_, stride_};
  }
  static size_t row_pattern(std::span<const uint64_t> words) {
    return static_cast<size_t>(words[0]);
  }
  static double row_outcome(std::span<const uint64_t> words, size_t k) {
    return std::bit_cast<double>(words[1 + 2 * k]);
  }
  static double row_log_outcome(std::span<const uint64_t> words, size_t k) {
    return std::bit_cast<double>(words[2 + 2 * k]);
  }

 private:
  double value(size_t row, size_t word) const {
    return std::bit_cast<double>(words_[row * stride_ + word]);
  }

  Eigen::MatrixXd patterns_;
  size_t outcomes_;
  size_t stride_;
  std::vector<uint64_t> words_;
};

// The patterns of the n x 4 design of the rows (design_matrix_value), and each row's pattern.
ostrel::CovariatePatterns panel_patterns(std::span<const PanelRow> rows);

// The sample of the rows with the selected outcomes, in the given order; `patterns` must be
// panel_patterns(rows), which endpoints on the same rows share.
ModelSample build_model_sample(const ostrel::CovariatePatterns& patterns,
                               std::span<const PanelRow> rows,
                               std::span<const OutcomeSelector> selectors);
ModelSample build_model_sample(std::span<const PanelRow> rows, OutcomeSelector selector);

// One observation of a design without the years-since-index column.
struct UnitObservation {
  bool is_case = false;
  bool male = false;
  double outcome = 0.0;
};

// The sample on the design (intercept, case flag, male sex); used where every row sits at
// years since index 0, which would make the 4-column design singular.
ModelSample build_unit_sample(std::span<const UnitObservation> observations);

}  // namespace tolvane
