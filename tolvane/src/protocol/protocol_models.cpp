#include "tolvane/src/protocol/protocol_models.hpp"

#include <future>
#include <limits>
#include <string_view>

#include "tolvane/src/protocol/adjusted_mean_diffs.hpp"
#include "tolvane/src/protocol/bootstrap.hpp"
#include "tolvane/src/protocol/fit_pool.hpp"
#include "tolvane/src/protocol/model_design.hpp"
#include "tolvane/src/protocol/model_run_seeds.hpp"
#include "tolvane/src/protocol/unit_groups.hpp"

namespace tolvane {
namespace {

struct EndpointLabel {
  std::string endpoint;
  std::optional<std::string> component;
  std::optional<double> discount_rate;
};

ProtocolModelRow model_row(const EndpointLabel& label, std::string model,
                           const AdjustedMeanDiffs& est, const std::optional<double>& estimate,
                           const std::optional<Interval>& interval) {
  ProtocolModelRow row{label.endpoint,   label.component, label.discount_rate,
                       std::move(model), est.n_rows,      est.n_positive};
  // A failed fit is no number, not a zero difference.
  row.adjusted_mean_diff = estimate.value_or(std::numeric_limits<double>::quiet_NaN());
  if (interval) {
    row.ci_low = interval->first;
    row.ci_high = interval->second;
  }
  return row;
}

// The two rows of one endpoint sample: two_part, then lognormal.
void append_endpoint(std::vector<ProtocolModelRow>& out, const EndpointLabel& label,
                     const ostrel::ModelInput& sample, uint64_t iterations, uint64_t seed) {
  // The main fit only reads the sample, so with several workers it runs beside the
  // bootstrap instead of leaving them idle.
  std::future<AdjustedMeanDiffs> main_fit;
  if (fit_worker_count() > 1) {
    main_fit =
        std::async(std::launch::async, [&sample] { return estimate_adjusted_mean_diffs(sample); });
  }
  const BootstrapIntervals ci = bootstrap_model_sample(sample, iterations, seed);
  const AdjustedMeanDiffs est =
      main_fit.valid() ? main_fit.get() : estimate_adjusted_mean_diffs(sample);
  out.push_back(model_row(label, "two_part", est, est.two_part, ci.two_part));
  out.push_back(model_row(label, "lognormal", est, est.lognormal, ci.lognormal));
}

std::vector<UnitObservation> unit_observations(const std::vector<UnitGroup>& units, double rate,
                                               int32_t entry_end_year) {
  std::vector<UnitObservation> observations;
  for (const UnitGroup& unit : units) {
    if (!enters_cumulative(unit, entry_end_year)) continue;
    observations.push_back(
        {unit.first().is_case(), unit.first().sex() == "male", discounted_unit_cost(unit, rate)});
  }
  return observations;
}

std::vector<ProtocolModelRow> cumulative_rows(const std::vector<PanelRow>& rows,
                                              const RunConfig& config) {
  std::vector<const PanelRow*> pointers;
  pointers.reserve(rows.size());
  for (const PanelRow& row : rows) pointers.push_back(&row);
  const std::vector<UnitGroup> units = group_units(pointers);
  std::vector<ProtocolModelRow> out;
  for (double rate : config.discount_rates) {
    const auto observations = unit_observations(units, rate, config.cumulative_entry_end_year);
    append_endpoint(out, {"cumulative_10y", std::nullopt, rate},
                    build_unit_model_input(observations), config.bootstrap_iter,
                    cumulative_bootstrap_seed(config.bootstrap_seed, rate));
  }
  return out;
}

std::vector<ProtocolModelRow> component_rows(const std::vector<PanelRow>& rows,
                                             const RunConfig& config) {
  struct Component {
    std::string_view name;
    OutcomeSelector selector;
  };
  static constexpr Component components[] = {{"lpr", outcome::lpr},
                                             {"lmdb", outcome::lmdb},
                                             {"primary_care", outcome::primary_care},
                                             {"hospital_drugs", outcome::hospital_drugs}};
  std::vector<ProtocolModelRow> out;
  for (const Component& c : components) {
    append_endpoint(out, {"component", std::string(c.name), std::nullopt},
                    build_model_input(rows, c.selector),
                    component_bootstrap_iterations(config.bootstrap_iter),
                    component_bootstrap_seed(config.bootstrap_seed));
  }
  return out;
}

}  // namespace

ProtocolModelTables run_protocol_models(const std::vector<PanelRow>& matched_panel,
                                        const RunConfig& config) {
  if (matched_panel.empty()) return {};
  ProtocolModelTables tables;
  append_endpoint(tables.annual, {"annual_person_year_total_cost", std::nullopt, std::nullopt},
                  build_model_input(matched_panel, outcome::total), config.bootstrap_iter,
                  config.bootstrap_seed);
  tables.cumulative = cumulative_rows(matched_panel, config);
  tables.component = component_rows(matched_panel, config);
  return tables;
}

}  // namespace tolvane
