// The endpoints run side by side on the pool: every table must be what one worker gives, bit
// for bit and in the same order.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brindel/src/worker_pool.hpp"
#include "tests/panel/panel_fixture.hpp"
#include "tests/protocol/small_panel.hpp"
#include "tolvane/src/protocol/protocol_models.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

// Equal as bits: -0.0 and 0.0, or two NaNs, differ here as they would in the written tables.
uint64_t bits(double value) {
  return std::bit_cast<uint64_t>(value);
}
std::optional<uint64_t> bits(const std::optional<double>& value) {
  return value ? std::optional<uint64_t>(bits(*value)) : std::nullopt;
}

void expect_same_rows(const std::vector<ProtocolModelRow>& a,
                      const std::vector<ProtocolModelRow>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].endpoint, b[i].endpoint);
    EXPECT_EQ(a[i].component, b[i].component);
    EXPECT_EQ(bits(a[i].discount_rate), bits(b[i].discount_rate));
    EXPECT_EQ(a[i].model, b[i].model);
    EXPECT_EQ(a[i].n_rows, b[i].n_rows);
    EXPECT_EQ(a[i].n_positive, b[i].n_positive);
    EXPECT_EQ(bits(a[i].adjusted_mean_diff), bits(b[i].adjusted_mean_diff));
    EXPECT_EQ(bits(a[i].ci_low), bits(b[i].ci_low));
    EXPECT_EQ(bits(a[i].ci_high), bits(b[i].ci_high));
  }
}

// The small panel five times over, component costs of their own, units over several years.
std::vector<RowParams> panel_params() {
  std::vector<RowParams> params;
  for (int copy = 0; copy < 5; ++copy) {
    for (RowParams p : testing::small_panel_params()) {
      p.unit = "C" + std::to_string(copy) + p.unit;
      p.total *= 1.0 + 0.37 * copy;
      p.lpr = p.total * 0.5;
      p.lmdb = p.total > 1000.0 ? 80.0 + copy : 0.0;
      p.primary_care = p.total * 0.1;
      params.push_back(p);
    }
  }
  return params;
}

TEST(ProtocolModelsWorkers, TablesMatchOneWorkerBitForBit) {
  PanelFixture fx;
  const std::vector<PanelRow> panel = fx.rows(panel_params());
  RunConfig config;
  config.bootstrap_iter = 60;
  config.discount_rates = {0.0, 0.03, 0.0, 0.05};
  config.cumulative_entry_end_year = 2014;
  brindel::WorkerPool one(1);
  const ProtocolModelTables expected = run_protocol_models(panel, config, one);
  ASSERT_EQ(expected.cumulative.size(), 8u);
  ASSERT_TRUE(expected.annual[0].ci_low.has_value());
  for (unsigned workers : {2u, 4u, 7u}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    brindel::WorkerPool pool(workers);
    const ProtocolModelTables tables = run_protocol_models(panel, config, pool);
    expect_same_rows(tables.annual, expected.annual);
    expect_same_rows(tables.cumulative, expected.cumulative);
    expect_same_rows(tables.component, expected.component);
  }
}

}  // namespace
}  // namespace tolvane
