/*
 * Turns panel rows into samples ready to fit. Each row's design row is mapped to a covariate
 * pattern number, and its selected outcomes are packed with their logs into one flat word array.
 * panel_patterns must run first, because build_model_sample reads its design and its per-row
 * patterns by row index; build_unit_sample does both steps itself on a three-column design.
 */
#include "tolvane/src/protocol/model_design.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace tolvane {
namespace outcome {
double total(const PanelRow& row) {
  return row.total_cost();
}
double lpr(const PanelRow& row) {
  return row.lpr_cost();
}
double lmdb(const PanelRow& row) {
  return row.lmdb_cost();
}
double primary_care(const PanelRow& row) {
  return row.primary_care_cost();
}
double hospital_drugs(const PanelRow& row) {
  return row.hospital_drugs_cost();
}
}  // namespace outcome

namespace {

double flag(bool value) {
  return value ? 1.0 : 0.0;
}

}  // namespace

double design_matrix_value(const PanelRow& row, size_t column) {
  switch (column) {
    case 0:
      return 1.0;
    case 1:
      return flag(row.is_case());
    case 2:
      return static_cast<double>(row.years_since_index());
    case 3:
      // Any other text, including other letter cases of the same word, gives 0.
      return flag(row.sex() == "male");
    default:
      return 0.0;
  }
}

double outcome_value(const PanelRow& row, OutcomeSelector selector) {
  return selector(row);
}

ostrel::CovariatePatterns panel_patterns(std::span<const PanelRow> rows) {
  constexpr size_t kColumns = 4;
  ostrel::CovariatePatternIndex index(kColumns);
  ostrel::CovariatePatterns patterns;
  patterns.row_pattern.reserve(rows.size());
  std::array<double, kColumns> design_row{};
  for (const PanelRow& row : rows) {
    for (size_t j = 0; j < kColumns; ++j) design_row[j] = design_matrix_value(row, j);
    // Pattern numbers are stored in row order, so row_pattern[i] belongs to rows[i].
    patterns.row_pattern.push_back(*index.find_or_add(design_row));
  }
  patterns.design = index.design();
  return patterns;
}

// A row takes 1 + 2 x outcomes words: with 4 outcomes that is 9, the pattern followed by 4 pairs
// of value and ln.
ModelSample::ModelSample(Eigen::MatrixXd patterns, size_t outcomes)
    : patterns_(std::move(patterns)), outcomes_(outcomes), stride_(1 + 2 * outcomes) {}

void ModelSample::add_row(size_t pattern, std::span<const double> outcomes) {
  words_.push_back(static_cast<uint64_t>(pattern));
  for (size_t k = 0; k < outcomes_; ++k) {
    const double y = outcomes[k];
    // Doubles are kept as their bit patterns, so one uint64_t vector holds both the integer
    // pattern and the exact outcome values.
    words_.push_back(std::bit_cast<uint64_t>(y));
    // Zero, negative and NaN outcomes get ln 0.0, because y > 0.0 is false for them; y = 1 and y =
    // 0 both store 0.0 here.
    words_.push_back(std::bit_cast<uint64_t>(y > 0.0 ? std::log(y) : 0.0));
  }
}

ModelSample build_model_sample(const ostrel::CovariatePatterns& patterns,
                               std::span<const PanelRow> rows,
                               std::span<const OutcomeSelector> selectors) {
  ModelSample sample(patterns.design, selectors.size());
  sample.reserve(rows.size());
  std::vector<double> values(selectors.size());
  // row_pattern is read by position i, so it must come from these same rows in this same order.
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t k = 0; k < selectors.size(); ++k) values[k] = outcome_value(rows[i], selectors[k]);
    sample.add_row(patterns.row_pattern[i], values);
  }
  return sample;
}

ModelSample build_model_sample(std::span<const PanelRow> rows, OutcomeSelector selector) {
  return build_model_sample(panel_patterns(rows), rows, std::span(&selector, 1));
}

ModelSample build_unit_sample(std::span<const UnitObservation> observations) {
  constexpr size_t kColumns = 3;
  static_assert(kCaseColumn == 1);
  ostrel::CovariatePatternIndex index(kColumns);
  std::vector<size_t> row_pattern;
  row_pattern.reserve(observations.size());
  for (const UnitObservation& unit : observations) {
    const std::array<double, kColumns> design_row{1.0, flag(unit.is_case), flag(unit.male)};
    row_pattern.push_back(*index.find_or_add(design_row));
  }
  ModelSample sample(index.design(), 1);
  sample.reserve(observations.size());
  for (size_t i = 0; i < observations.size(); ++i) {
    sample.add_row(row_pattern[i], std::span(&observations[i].outcome, 1));
  }
  return sample;
}

}  // namespace tolvane
