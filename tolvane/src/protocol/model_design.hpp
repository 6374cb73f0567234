#pragma once
// The covariates and outcomes the protocol models are fitted on, held as covariate patterns:
// every design the protocol fits is categorical, so a sample of millions of rows has a few
// dozen distinct design rows, and both models need only sums per pattern.
#include <Eigen/Dense>
#include <cstddef>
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

// One row of a sample: its covariate pattern and its outcome, with ln(outcome) taken once
// for the log-normal sums (0.0 where the outcome is not above 0).
struct SampleRow {
  size_t pattern = 0;
  double outcome = 0.0;
  double log_outcome = 0.0;
};

// A sample ready to fit: the design rows of its patterns (column kCaseColumn the case flag)
// and its rows in sample order.
struct ModelSample {
  Eigen::MatrixXd patterns;
  std::vector<SampleRow> rows;
};

// The patterns of the n x 4 design of the rows (design_matrix_value), and each row's pattern.
ostrel::CovariatePatterns panel_patterns(std::span<const PanelRow> rows);

// The sample of the rows with the selected outcome; `patterns` must be panel_patterns(rows),
// which endpoints on the same rows share.
ModelSample build_model_sample(const ostrel::CovariatePatterns& patterns,
                               std::span<const PanelRow> rows, OutcomeSelector selector);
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
