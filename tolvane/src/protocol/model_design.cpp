#include "tolvane/src/protocol/model_design.hpp"

#include <array>
#include <cmath>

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

SampleRow sample_row(size_t pattern, double y) {
  return {pattern, y, y > 0.0 ? std::log(y) : 0.0};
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
    patterns.row_pattern.push_back(index.find_or_add(design_row));
  }
  patterns.design = index.design();
  return patterns;
}

ModelSample build_model_sample(const ostrel::CovariatePatterns& patterns,
                               std::span<const PanelRow> rows, OutcomeSelector selector) {
  ModelSample sample{patterns.design, {}};
  sample.rows.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    sample.rows.push_back(sample_row(patterns.row_pattern[i], outcome_value(rows[i], selector)));
  }
  return sample;
}

ModelSample build_model_sample(std::span<const PanelRow> rows, OutcomeSelector selector) {
  return build_model_sample(panel_patterns(rows), rows, selector);
}

ModelSample build_unit_sample(std::span<const UnitObservation> observations) {
  constexpr size_t kColumns = 3;
  static_assert(kCaseColumn == 1);
  ostrel::CovariatePatternIndex index(kColumns);
  ModelSample sample;
  sample.rows.reserve(observations.size());
  for (const UnitObservation& unit : observations) {
    const std::array<double, kColumns> design_row{1.0, flag(unit.is_case), flag(unit.male)};
    sample.rows.push_back(sample_row(index.find_or_add(design_row), unit.outcome));
  }
  sample.patterns = index.design();
  return sample;
}

}  // namespace tolvane
