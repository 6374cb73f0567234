#include "tolvane/src/protocol/model_design.hpp"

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
      return flag(row.sex() == "male");
    default:
      return 0.0;
  }
}

double outcome_value(const PanelRow& row, OutcomeSelector selector) {
  return selector(row);
}

ostrel::ModelInput build_model_input(std::span<const PanelRow> rows, OutcomeSelector selector) {
  const auto n = static_cast<Eigen::Index>(rows.size());
  ostrel::ModelInput input;
  input.design.resize(n, 4);
  input.outcome.resize(n, 1);
  for (Eigen::Index i = 0; i < n; ++i) {
    const PanelRow& row = rows[static_cast<size_t>(i)];
    for (Eigen::Index j = 0; j < 4; ++j) {
      input.design(i, j) = design_matrix_value(row, static_cast<size_t>(j));
    }
    input.outcome(i, 0) = outcome_value(row, selector);
  }
  return input;
}

ostrel::ModelInput build_unit_model_input(std::span<const UnitObservation> observations) {
  const auto n = static_cast<Eigen::Index>(observations.size());
  ostrel::ModelInput input;
  input.design.resize(n, 3);
  input.outcome.resize(n, 1);
  for (Eigen::Index i = 0; i < n; ++i) {
    const UnitObservation& unit = observations[static_cast<size_t>(i)];
    input.design(i, 0) = 1.0;
    input.design(i, kCaseColumn) = flag(unit.is_case);
    input.design(i, 2) = flag(unit.male);
    input.outcome(i, 0) = unit.outcome;
  }
  return input;
}

namespace {
template <class Position>
void gather(const ostrel::ModelInput& sample, std::span<const Position> positions,
            ostrel::ModelInput& out) {
  const auto n = static_cast<Eigen::Index>(positions.size());
  const Eigen::Index p = sample.design.cols();
  out.design.resize(n, p);
  out.outcome.resize(n, 1);
  // Column by column: the design is column-major.
  for (Eigen::Index j = 0; j < p; ++j) {
    const double* from = sample.design.col(j).data();
    double* to = out.design.col(j).data();
    for (Eigen::Index i = 0; i < n; ++i) to[i] = from[positions[static_cast<size_t>(i)]];
  }
  const double* from = sample.outcome.data();
  for (Eigen::Index i = 0; i < n; ++i) out.outcome(i, 0) = from[positions[static_cast<size_t>(i)]];
}
}  // namespace

void gather_rows(const ostrel::ModelInput& sample, std::span<const size_t> positions,
                 ostrel::ModelInput& out) {
  gather(sample, positions, out);
}

void gather_rows(const ostrel::ModelInput& sample, std::span<const uint32_t> positions,
                 ostrel::ModelInput& out) {
  gather(sample, positions, out);
}

}  // namespace tolvane
