#include "tolvane/src/protocol/bootstrap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/protocol/panel_fixture.hpp"
#include "tests/protocol/small_panel.hpp"
#include "tolvane/src/protocol/percentile_position.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

TEST(PercentileInterval, PicksRoundedPositionsOfSortedEstimates) {
  std::vector<double> descending;
  for (int v = 199; v >= 0; --v) descending.push_back(v);
  EXPECT_EQ(percentile_interval(descending), Interval(5.0, 194.0));
  descending.resize(21);  // 199 .. 179
  EXPECT_EQ(percentile_interval(descending), Interval(180.0, 199.0));
  EXPECT_EQ(percentile_interval({7.5}), Interval(7.5, 7.5));
  EXPECT_EQ(percentile_interval({}), std::nullopt);
}

TEST(PercentileInterval, EqualValuesKeepProductionOrder) {
  const auto interval = percentile_interval({0.0, -0.0});
  ASSERT_TRUE(interval.has_value());
  EXPECT_FALSE(std::signbit(interval->first));
  EXPECT_TRUE(std::signbit(interval->second));
}

TEST(Bootstrap, TooFewRowsOrIterationsGiveNoInterval) {
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(testing::small_panel_params());
  const std::span<const PanelRow> all(rows);
  struct Case {
    size_t n;
    uint64_t iterations;
    bool present;
  };
  for (const Case c : {Case{19, 200, false}, Case{24, 19, false}, Case{20, 20, true}}) {
    SCOPED_TRACE(::testing::Message() << c.n << " rows, " << c.iterations << " iterations");
    const BootstrapIntervals ci =
        bootstrap_adjusted_mean_diffs(all.first(c.n), outcome::total, c.iterations, 42);
    EXPECT_EQ(ci.two_part.has_value(), c.present);
    EXPECT_EQ(ci.lognormal.has_value(), c.present);
  }
}

// The bootstrap resamples positions of a prepared design; it must give exactly what
// fitting resampled copies of the panel rows gives.
TEST(Bootstrap, EqualsFitsOnCopiedResamples) {
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(testing::small_panel_params());
  const uint64_t iterations = 40;
  const uint64_t seed = 7;

  brindel::SeededRng rng(seed);
  std::vector<double> two_part;
  std::vector<double> lognormal;
  for (uint64_t i = 0; i < iterations; ++i) {
    const std::vector<PanelRow> resample = resample_with_replacement(rows, rng);
    const AdjustedMeanDiffs est = fit_adjusted_mean_diffs(resample, outcome::total);
    if (est.two_part && std::isfinite(*est.two_part)) two_part.push_back(*est.two_part);
    if (est.lognormal && std::isfinite(*est.lognormal)) lognormal.push_back(*est.lognormal);
  }
  ASSERT_GT(two_part.size(), 20u);
  ASSERT_GT(lognormal.size(), 20u);

  const BootstrapIntervals ci =
      bootstrap_adjusted_mean_diffs(rows, outcome::total, iterations, seed);
  EXPECT_EQ(ci.two_part, percentile_interval(two_part));
  EXPECT_EQ(ci.lognormal, percentile_interval(lognormal));
  ASSERT_TRUE(ci.lognormal.has_value());
  EXPECT_LT(ci.lognormal->first, ci.lognormal->second);
}

// A sample failing the input checks (one negative cost) is checked resample by resample:
// resamples that miss the bad row still give estimates.
TEST(Bootstrap, InvalidSampleIsCheckedOnEveryResample) {
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(testing::small_panel_params());
  ostrel::ModelInput sample = build_model_input(rows, outcome::total);
  sample.outcome(0, 0) = -1.0;
  const uint64_t iterations = 60;
  const uint64_t seed = 11;

  brindel::SeededRng rng(seed);
  ResampleWorkspace workspace;
  std::vector<double> two_part;
  std::vector<double> lognormal;
  for (uint64_t i = 0; i < iterations; ++i) {
    const std::vector<size_t> drawn = resample_indices(rows.size(), rng);
    gather_rows(sample, drawn, workspace.resample);
    const AdjustedMeanDiffs est = estimate_adjusted_mean_diffs(workspace.resample);
    if (est.two_part && std::isfinite(*est.two_part)) two_part.push_back(*est.two_part);
    if (est.lognormal && std::isfinite(*est.lognormal)) lognormal.push_back(*est.lognormal);
  }
  ASSERT_FALSE(lognormal.empty());
  ASSERT_LT(lognormal.size(), iterations);

  const BootstrapIntervals ci = bootstrap_model_sample(sample, iterations, seed);
  EXPECT_EQ(ci.two_part, percentile_interval(two_part));
  EXPECT_EQ(ci.lognormal, percentile_interval(lognormal));
}

TEST(Bootstrap, NarrowPositionsAreTheSameDraws) {
  brindel::SeededRng wide_rng(5);
  brindel::SeededRng narrow_rng(5);
  std::vector<uint32_t> narrow;
  for (size_t n : {1000u, 37u}) {
    const std::vector<size_t> wide = resample_indices(n, wide_rng);
    resample_indices(n, narrow_rng, narrow);
    ASSERT_EQ(narrow.size(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(narrow[i], wide[i]);
  }
}

TEST(Bootstrap, ResampleDrawsPositionsInSequence) {
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(testing::small_panel_params());
  brindel::SeededRng drawn(3);
  brindel::SeededRng expected(3);
  const std::vector<PanelRow> resample = resample_with_replacement(rows, drawn);
  ASSERT_EQ(resample.size(), rows.size());
  for (const PanelRow& row : resample) {
    const PanelRow& source = rows[expected.uniform_index(rows.size())];
    EXPECT_EQ(row.member, source.member);
    EXPECT_EQ(row.cost, source.cost);
  }
}

// Every case positive: the two-part model fails on every resample, the log-normal interval
// is unaffected.
TEST(Bootstrap, ModelFailingEverywhereLosesOnlyItsInterval) {
  std::vector<RowParams> params = testing::small_panel_params();
  for (RowParams& param : params) {
    if (param.is_case && param.total == 0.0) param.total = 500.0;
  }
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(params);
  const BootstrapIntervals ci = bootstrap_adjusted_mean_diffs(rows, outcome::total, 30, 42);
  EXPECT_FALSE(ci.two_part.has_value());
  EXPECT_TRUE(ci.lognormal.has_value());
}

}  // namespace
}  // namespace tolvane
