#pragma once
// The covariates and outcomes the protocol models are fitted on.
#include <Eigen/Dense>
#include <cstddef>
#include <span>
#include <vector>

#include "ostrel/src/models/model_input.hpp"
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

// The n x 4 design and the outcome column of the rows, in row order.
ostrel::ModelInput build_model_input(std::span<const PanelRow> rows, OutcomeSelector selector);

// One observation of a design without the years-since-index column.
struct UnitObservation {
  bool is_case = false;
  bool male = false;
  double outcome = 0.0;
};

// The n x 3 design (intercept, case flag, male sex) and outcome of the observations; used
// where every row sits at years since index 0, which would make the 4-column design singular.
ostrel::ModelInput build_unit_model_input(std::span<const UnitObservation> observations);

// The rows of sample at the given positions, in that order, written into out (whose
// storage is reused when the shape already fits).
void gather_rows(const ostrel::ModelInput& sample, std::span<const size_t> positions,
                 ostrel::ModelInput& out);
void gather_rows(const ostrel::ModelInput& sample, std::span<const uint32_t> positions,
                 ostrel::ModelInput& out);

}  // namespace tolvane
