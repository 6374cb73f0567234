#include "tolvane/src/protocol/protocol_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/panel/panel_fixture.hpp"
#include "tests/protocol/small_panel.hpp"
#include "tolvane/src/protocol/bootstrap.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

// Twelve pairs of units with three rows each (the last a half year), and one pair that
// enters after the cumulative entry cut-off.
constexpr double kCaseCosts[12][3] = {{1200, 900, 1500},  {0, 0, 0},          {800, 1100, 0},
                                      {2000, 1700, 2400}, {0, 500, 300},      {1500, 0, 900},
                                      {0, 0, 0},          {2500, 2200, 1800}, {700, 650, 900},
                                      {1300, 1250, 0},    {400, 0, 1000},     {3000, 2800, 2600}};
constexpr double kControlCosts[12][3] = {
    {300, 0, 200}, {0, 0, 0},     {500, 400, 300}, {0, 0, 0}, {150, 0, 0},     {600, 700, 800},
    {0, 0, 0},     {900, 0, 400}, {0, 250, 0},     {0, 0, 0}, {350, 300, 250}, {1000, 0, 600}};
bool case_is_male(int pair) {
  return pair % 3 == 0;
}
bool control_is_male(int pair) {
  return pair % 2 == 0;
}

std::vector<RowParams> cumulative_panel_params() {
  std::vector<RowParams> params;
  auto add_unit = [&](const std::string& pair, bool is_case, bool male, const double* costs,
                      int32_t index_year) {
    for (int k = 0; k < 3; ++k) {
      params.push_back({.unit = pair,
                        .is_case = is_case,
                        .sex = male ? "male" : "female",
                        .year = index_year + k,
                        .index_year = index_year,
                        .total = costs[k],
                        .fraction = k == 2 ? 0.5 : 1.0});
    }
  };
  for (int i = 0; i < 12; ++i) {
    const std::string pair = "P" + std::to_string(i) + "-001";
    add_unit(pair, true, case_is_male(i), kCaseCosts[i], 2010);
    add_unit(pair, false, control_is_male(i), kControlCosts[i], 2010);
  }
  const double late[3] = {9000, 9000, 9000};
  add_unit("LATE-001", true, false, late, 2015);
  return params;
}

double discounted(const double* costs, double rate) {
  return costs[0] + costs[1] / std::pow(1.0 + rate, 1.0) +
         costs[2] * 0.5 / std::pow(1.0 + rate, 2.0);
}

// The units in order of their first row: P0 case, P0 control, P1 case, ...
std::vector<UnitObservation> expected_units(double rate) {
  std::vector<UnitObservation> units;
  for (int i = 0; i < 12; ++i) {
    units.push_back({true, case_is_male(i), discounted(kCaseCosts[i], rate)});
    units.push_back({false, control_is_male(i), discounted(kControlCosts[i], rate)});
  }
  return units;
}

RunConfig config_with(uint64_t iterations, std::vector<double> rates = {0.0}) {
  RunConfig config;
  config.bootstrap_iter = iterations;
  config.discount_rates = std::move(rates);
  config.cumulative_entry_end_year = 2014;
  return config;
}

TEST(ProtocolModels, NoRowsGiveEmptyTables) {
  brindel::WorkerPool pool(2);
  const ProtocolModelTables tables = run_protocol_models({}, RunConfig{}, pool);
  EXPECT_TRUE(tables.annual.empty());
  EXPECT_TRUE(tables.cumulative.empty());
  EXPECT_TRUE(tables.component.empty());
}

// Expectations from R on the units' discounted sums (unit value = c0 + c1 / (1 + r) +
// 0.5 c2 / (1 + r)^2), fitted on intercept, case and male as in the annual test.
TEST(ProtocolModels, CumulativeUnitsCarryEstimatesAndIntervals) {
  brindel::WorkerPool pool(3);
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows(cumulative_panel_params());
  const ProtocolModelTables tables = run_protocol_models(panel, config_with(20, {0.03, 0.0}), pool);
  ASSERT_EQ(tables.cumulative.size(), 4u);
  struct Expected {
    double rate;
    const char* model;
    double estimate;
  };
  const Expected expected[] = {{0.03, "two_part", 1926.3894935307794},
                               {0.03, "lognormal", 2001.8650808329883},
                               {0.0, "two_part", 1970.7073141077401},
                               {0.0, "lognormal", 2053.5718814728089}};
  for (size_t i = 0; i < 4; ++i) {
    const ProtocolModelRow& row = tables.cumulative[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(row.endpoint, "cumulative_10y");
    EXPECT_EQ(row.component, std::nullopt);
    EXPECT_EQ(row.discount_rate, expected[i].rate);
    EXPECT_EQ(row.model, expected[i].model);
    EXPECT_EQ(row.n_rows, 24u);  // the late unit is left out
    EXPECT_EQ(row.n_positive, 18u);
    // Relative 1e-6: the fits stop at a coefficient change below 1e-6, R much later.
    EXPECT_NEAR(row.adjusted_mean_diff, expected[i].estimate, 1e-6 * expected[i].estimate);
    ASSERT_TRUE(row.ci_low.has_value());
    ASSERT_TRUE(row.ci_high.has_value());
    EXPECT_LE(*row.ci_low, *row.ci_high);
  }
  // The bootstrap draws from the units in order of first appearance, seeded 42 + 11 + 30
  // for rate 0.03.
  const BootstrapIntervals ci =
      bootstrap_adjusted_mean_diffs(build_unit_sample(expected_units(0.03)), 20, 83, pool).front();
  ASSERT_TRUE(ci.two_part && ci.lognormal);
  EXPECT_EQ(tables.cumulative[0].ci_low, ci.two_part->first);
  EXPECT_EQ(tables.cumulative[0].ci_high, ci.two_part->second);
  EXPECT_EQ(tables.cumulative[1].ci_low, ci.lognormal->first);
  EXPECT_EQ(tables.cumulative[1].ci_high, ci.lognormal->second);
}

// A failed fit is reported as no number, never as a zero difference.
TEST(ProtocolModels, FailedFitIsNaNNotZero) {
  brindel::WorkerPool pool(1);
  std::vector<RowParams> params = cumulative_panel_params();
  for (RowParams& param : params) {
    if (param.is_case && param.total == 0.0) param.total = 100.0;  // every case positive
  }
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows(params);
  const ProtocolModelTables tables = run_protocol_models(panel, config_with(20), pool);
  ASSERT_EQ(tables.cumulative.size(), 2u);
  const ProtocolModelRow& two_part = tables.cumulative[0];
  EXPECT_EQ(two_part.model, "two_part");
  EXPECT_TRUE(std::isnan(two_part.adjusted_mean_diff));
  EXPECT_FALSE(two_part.ci_low.has_value());
  EXPECT_EQ(two_part.n_rows, 24u);
  const ProtocolModelRow& lognormal = tables.cumulative[1];
  EXPECT_TRUE(std::isfinite(lognormal.adjusted_mean_diff));
  EXPECT_TRUE(lognormal.ci_low.has_value());
}

// The annual endpoint uses the configured iterations and seed; the components half the
// iterations (at least 50) and seed + 31, even when the annual bootstrap does not run.
TEST(ProtocolModels, AnnualAndComponentEndpoints) {
  brindel::WorkerPool pool(4);
  std::vector<RowParams> params = testing::small_panel_params();
  for (RowParams& param : params) {
    param.lpr = param.total;
    param.lmdb = param.total * 0.25;
    param.primary_care = param.total > 0.0 ? 40.0 + param.year - 2010 : 0.0;
  }
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows(params);
  for (uint64_t iterations : {uint64_t{0}, uint64_t{120}}) {
    SCOPED_TRACE(iterations);
    const ProtocolModelTables tables = run_protocol_models(panel, config_with(iterations), pool);

    ASSERT_EQ(tables.annual.size(), 2u);
    const BootstrapIntervals annual_ci =
        bootstrap_adjusted_mean_diffs(panel, outcome::total, iterations, 42, pool);
    EXPECT_EQ(tables.annual[0].endpoint, "annual_person_year_total_cost");
    EXPECT_EQ(tables.annual[0].model, "two_part");
    EXPECT_EQ(tables.annual[1].model, "lognormal");
    EXPECT_NEAR(tables.annual[0].adjusted_mean_diff, 1062.4841445690527, 1e-4);
    EXPECT_NEAR(tables.annual[1].adjusted_mean_diff, 1278.4541725525869, 1e-7);
    EXPECT_EQ(tables.annual[0].ci_low.has_value(), iterations >= 20);
    if (annual_ci.two_part) {
      EXPECT_EQ(tables.annual[0].ci_low, annual_ci.two_part->first);
    }

    ASSERT_EQ(tables.component.size(), 8u);
    const char* names[] = {"lpr", "lmdb", "primary_care", "hospital_drugs"};
    const uint64_t component_iterations = iterations == 0 ? 50 : 60;
    const BootstrapIntervals lpr_ci =
        bootstrap_adjusted_mean_diffs(panel, outcome::lpr, component_iterations, 73, pool);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(tables.component[i].endpoint, "component");
      EXPECT_EQ(tables.component[i].component, names[i / 2]);
      EXPECT_EQ(tables.component[i].model, i % 2 == 0 ? "two_part" : "lognormal");
    }
    // lpr repeats the total: same estimates as the annual rows, its own bootstrap stream.
    EXPECT_EQ(tables.component[0].adjusted_mean_diff, tables.annual[0].adjusted_mean_diff);
    ASSERT_TRUE(lpr_ci.two_part && lpr_ci.lognormal);
    EXPECT_EQ(tables.component[0].ci_low, lpr_ci.two_part->first);
    EXPECT_EQ(tables.component[0].ci_high, lpr_ci.two_part->second);
    EXPECT_EQ(tables.component[1].ci_low, lpr_ci.lognormal->first);
    // No hospital-drug cost anywhere: both fits fail, no interval, no positive row.
    for (size_t i = 6; i < 8; ++i) {
      EXPECT_TRUE(std::isnan(tables.component[i].adjusted_mean_diff));
      EXPECT_FALSE(tables.component[i].ci_low.has_value());
      EXPECT_EQ(tables.component[i].n_positive, 0u);
      EXPECT_EQ(tables.component[i].n_rows, 24u);
    }
  }
}

}  // namespace
}  // namespace tolvane
