/*
 * Fits the adjusted mean difference models on the matched panel and bootstraps their intervals,
 * giving two rows per outcome: two-part first, then log-normal. Three kinds of endpoint are queued
 * as ordered tasks: the annual total cost sample, one unit-level cumulative sample per discount
 * rate, and one sample that carries the four cost components together. The covariate patterns and
 * the unit groups are built once, before any task is added, and every task reads them.
 */
#include "tolvane/src/protocol/protocol_models.hpp"

#include <limits>
#include <span>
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
  // n_rows and n_positive come from the estimate, so both model rows of an outcome show the same
  // counts.
  ProtocolModelRow row{label.endpoint,   label.component, label.discount_rate,
                       std::move(model), est.n_rows,      est.n_positive};
  // A failed fit is no number, not a zero difference.
  row.adjusted_mean_diff = estimate.value_or(std::numeric_limits<double>::quiet_NaN());
  // Without an interval, ci_low and ci_high are left as the row was constructed.
  if (interval) {
    row.ci_low = interval->first;
    row.ci_high = interval->second;
  }
  return row;
}

using EndpointRows = std::vector<ProtocolModelRow>;

// The two rows of every outcome of an endpoint sample, outcome by outcome: two_part, then
// lognormal.
EndpointRows endpoint_rows(std::span<const EndpointLabel> labels, const ModelSample& sample,
                           uint64_t iterations, uint64_t seed, brindel::WorkerPool& pool) {
  const std::vector<AdjustedMeanDiffs> estimates = fit_adjusted_mean_diffs(sample);
  const std::vector<BootstrapIntervals> intervals =
      bootstrap_adjusted_mean_diffs(sample, iterations, seed, pool);
  EndpointRows rows;
  // The estimates and intervals are indexed by outcome k, so the labels must follow the sample's
  // outcome order.
  for (size_t k = 0; k < labels.size(); ++k) {
    const AdjustedMeanDiffs& est = estimates[k];
    rows.push_back(model_row(labels[k], "two_part", est, est.two_part, intervals[k].two_part));
    rows.push_back(model_row(labels[k], "lognormal", est, est.lognormal, intervals[k].lognormal));
  }
  return rows;
}

std::vector<UnitObservation> unit_observations(const std::vector<UnitGroup>& units, double rate,
                                               int32_t entry_end_year) {
  std::vector<UnitObservation> observations;
  for (const UnitGroup& unit : units) {
    if (!enters_cumulative(unit, entry_end_year)) continue;
    // Sex is taken from the unit's first row, and only the exact text "male" counts as male.
    observations.push_back(
        {unit.first().is_case(), unit.first().sex() == "male", discounted_unit_cost(unit, rate)});
  }
  return observations;
}

std::vector<UnitGroup> units_of(std::span<const PanelRow> rows) {
  std::vector<const PanelRow*> pointers;
  pointers.reserve(rows.size());
  for (const PanelRow& row : rows) pointers.push_back(&row);
  return group_units(pointers);
}

struct Component {
  std::string_view name;
  OutcomeSelector selector;
};
// Component rows come out in this array's order, because the labels and the selectors are both
// built from it.
constexpr Component kComponents[] = {{"lpr", outcome::lpr},
                                     {"lmdb", outcome::lmdb},
                                     {"primary_care", outcome::primary_care},
                                     {"hospital_drugs", outcome::hospital_drugs}};

void append(std::vector<ProtocolModelRow>& out, EndpointRows rows) {
  for (ProtocolModelRow& row : rows) out.push_back(std::move(row));
}

}  // namespace

ProtocolModelTables run_protocol_models(std::span<const PanelRow> matched_panel,
                                        const RunConfig& config, brindel::WorkerPool& pool) {
  if (matched_panel.empty()) return {};
  // Every endpoint reads only its own sample and draws from a generator of its own seed, so
  // the endpoints run side by side; their rows are taken back in table order. The four
  // components draw with one seed and as many iterations, so they share their draws: one
  // sample holds the four outcomes and one bootstrap fits each resample for all of them.
  const ostrel::CovariatePatterns patterns = panel_patterns(matched_panel);
  const std::vector<UnitGroup> units = units_of(matched_panel);
  brindel::OrderedTasks<EndpointRows> endpoints(pool);
  // The task captures by reference, so patterns, matched_panel, units, config and pool must
  // outlive the take() calls below.
  endpoints.add([&] {
    const EndpointLabel label{"annual_person_year_total_cost", std::nullopt, std::nullopt};
    const OutcomeSelector total = outcome::total;
    return endpoint_rows(std::span(&label, 1),
                         build_model_sample(patterns, matched_panel, std::span(&total, 1)),
                         config.bootstrap_iter, config.bootstrap_seed, pool);
  });
  for (const double rate : config.discount_rates) {
    // rate is copied because each iteration's loop variable ends with that iteration, possibly
    // before the task runs.
    endpoints.add([&, rate] {
      const EndpointLabel label{"cumulative_10y", std::nullopt, rate};
      // Each rate seeds its own generator, offset by the rate in thousandths, so cumulative
      // endpoints at different rates draw separately unless those offsets are equal.
      return endpoint_rows(
          std::span(&label, 1),
          build_unit_sample(unit_observations(units, rate, config.cumulative_entry_end_year)),
          config.bootstrap_iter, cumulative_bootstrap_seed(config.bootstrap_seed, rate), pool);
    });
  }
  endpoints.add([&] {
    std::vector<EndpointLabel> labels;
    std::vector<OutcomeSelector> selectors;
    for (const Component& c : kComponents) {
      labels.push_back({"component", std::string(c.name), std::nullopt});
      selectors.push_back(c.selector);
    }
    // Unlike the annual endpoint, this one uses half the iterations with a floor of 50, and seed +
    // 31.
    return endpoint_rows(labels, build_model_sample(patterns, matched_panel, selectors),
                         component_bootstrap_iterations(config.bootstrap_iter),
                         component_bootstrap_seed(config.bootstrap_seed), pool);
  });
  ProtocolModelTables tables;
  // take() must be called in the order the tasks were added: annual first, then one per rate, then
  // the components.
  tables.annual = endpoints.take();
  for (size_t r = 0; r < config.discount_rates.size(); ++r) {
    append(tables.cumulative, endpoints.take());
  }
  tables.component = endpoints.take();
  return tables;
}

}  // namespace tolvane
