#include "tolvane/src/protocol/protocol_models.hpp"

#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "tolvane/src/protocol/adjusted_mean_diffs.hpp"
#include "tolvane/src/protocol/bootstrap.hpp"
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

using EndpointRows = std::vector<ProtocolModelRow>;

// The two rows of one endpoint sample: two_part, then lognormal.
EndpointRows endpoint_rows(const EndpointLabel& label, const ModelSample& sample,
                           uint64_t iterations, uint64_t seed, brindel::WorkerPool& pool) {
  const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(sample);
  const BootstrapIntervals ci = bootstrap_adjusted_mean_diffs(sample, iterations, seed, pool);
  return {model_row(label, "two_part", est, est.two_part, ci.two_part),
          model_row(label, "lognormal", est, est.lognormal, ci.lognormal)};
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

std::vector<UnitGroup> units_of(const std::vector<PanelRow>& rows) {
  std::vector<const PanelRow*> pointers;
  pointers.reserve(rows.size());
  for (const PanelRow& row : rows) pointers.push_back(&row);
  return group_units(pointers);
}

struct Component {
  std::string_view name;
  OutcomeSelector selector;
};
constexpr Component kComponents[] = {{"lpr", outcome::lpr},
                                     {"lmdb", outcome::lmdb},
                                     {"primary_care", outcome::primary_care},
                                     {"hospital_drugs", outcome::hospital_drugs}};

void append(std::vector<ProtocolModelRow>& out, EndpointRows rows) {
  for (ProtocolModelRow& row : rows) out.push_back(std::move(row));
}

}  // namespace

ProtocolModelTables run_protocol_models(const std::vector<PanelRow>& matched_panel,
                                        const RunConfig& config, brindel::WorkerPool& pool) {
  if (matched_panel.empty()) return {};
  // Every endpoint reads only its own sample and draws from a generator of its own seed, so
  // the endpoints run side by side; their rows are taken back in table order.
  const ostrel::CovariatePatterns patterns = panel_patterns(matched_panel);
  const std::vector<UnitGroup> units = units_of(matched_panel);
  brindel::OrderedTasks<EndpointRows> endpoints(pool);
  endpoints.add([&] {
    return endpoint_rows({"annual_person_year_total_cost", std::nullopt, std::nullopt},
                         build_model_sample(patterns, matched_panel, outcome::total),
                         config.bootstrap_iter, config.bootstrap_seed, pool);
  });
  for (const double rate : config.discount_rates) {
    endpoints.add([&, rate] {
      return endpoint_rows(
          {"cumulative_10y", std::nullopt, rate},
          build_unit_sample(unit_observations(units, rate, config.cumulative_entry_end_year)),
          config.bootstrap_iter, cumulative_bootstrap_seed(config.bootstrap_seed, rate), pool);
    });
  }
  for (const Component& c : kComponents) {
    endpoints.add([&, c] {
      return endpoint_rows({"component", std::string(c.name), std::nullopt},
                           build_model_sample(patterns, matched_panel, c.selector),
                           component_bootstrap_iterations(config.bootstrap_iter),
                           component_bootstrap_seed(config.bootstrap_seed), pool);
    });
  }
  ProtocolModelTables tables;
  tables.annual = endpoints.take();
  for (size_t r = 0; r < config.discount_rates.size(); ++r)
    append(tables.cumulative, endpoints.take());
  for (size_t c = 0; c < std::size(kComponents); ++c) append(tables.component, endpoints.take());
  return tables;
}

}  // namespace tolvane
