/*
 * Tests the percentile bootstrap of adjusted mean differences at two levels: picking an interval
 * from sorted estimates, and the resample loop that produces those estimates. The loop is checked
 * one step at a time. draw_resample takes row positions from a SeededRng, sum_resample turns them
 * into per-pattern sums, and estimate_adjusted_mean_diffs fits those sums; each result is compared
 * with reference fits on copied rows drawn with the same seed. Whole runs of
 * bootstrap_adjusted_mean_diffs are compared with reference intervals, across worker counts, and
 * between a shared multi-outcome sample and each outcome alone. Degenerate samples check that only
 * the affected model loses its interval.
 */
#include "tolvane/src/protocol/bootstrap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/panel/panel_fixture.hpp"
#include "tests/protocol/row_reference.hpp"
#include "tests/protocol/small_panel.hpp"
#include "tolvane/src/protocol/percentile_position.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

// Descending input shows that the values are sorted first. Of 200 values 0..199 the picks sit at
// sorted indexes 5 and 194; of the 21 values 179..199 they sit at indexes 1 and 20, so the upper
// bound is the last value. A single value is both bounds, and no values give no interval.
TEST(PercentileInterval, PicksRoundedPositionsOfSortedEstimates) {
  std::vector<double> descending;
  for (int v = 199; v >= 0; --v) descending.push_back(v);
  EXPECT_EQ(percentile_interval(descending), Interval(5.0, 194.0));
  descending.resize(21);  // 199 .. 179
  EXPECT_EQ(percentile_interval(descending), Interval(180.0, 199.0));
  EXPECT_EQ(percentile_interval({7.5}), Interval(7.5, 7.5));
  EXPECT_EQ(percentile_interval({}), std::nullopt);
}

// 0.0 and -0.0 compare equal, so only the sign bits show the order: the lower bound is the +0 that
// came first, which means equal estimates keep their input order through the sort.
TEST(PercentileInterval, EqualValuesKeepProductionOrder) {
  const auto interval = percentile_interval({0.0, -0.0});
  ASSERT_TRUE(interval.has_value());
  EXPECT_FALSE(std::signbit(interval->first));
  EXPECT_TRUE(std::signbit(interval->second));
}

// The cases bracket the limits: 19 rows or 19 iterations give neither interval, while 20 rows with
// 20 iterations give both. all.first(n) takes the first n of the 24 small-panel rows.
TEST(Bootstrap, TooFewRowsOrIterationsGiveNoInterval) {
  brindel::WorkerPool pool(2);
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
        bootstrap_adjusted_mean_diffs(all.first(c.n), outcome::total, c.iterations, 42, pool);
    EXPECT_EQ(ci.two_part.has_value(), c.present);
    EXPECT_EQ(ci.lognormal.has_value(), c.present);
  }
}

// 120 rows: the small panel five times over with costs scaled per copy, so resamples differ
// widely and their estimates have no ties to hide an order change.
std::vector<RowParams> wider_panel_params() {
  std::vector<RowParams> params;
  for (int copy = 0; copy < 5; ++copy) {
    for (RowParams p : testing::small_panel_params()) {
      // The copy prefix keeps every unit distinct across the five copies.
      p.unit = "C" + std::to_string(copy) + p.unit;
      // Copy 0 keeps its costs; copies 1 to 4 scale them by 1.37, 1.74, 2.11 and 2.48.
      p.total *= 1.0 + 0.37 * copy;
      params.push_back(p);
    }
  }
  return params;
}

// Each resample of the pattern path against the plain definition on copied rows drawn from a
// generator of the same seed: the same failures, estimates within 1e-10, and so the same
// intervals.
TEST(Bootstrap, ResamplesEqualFitsOnCopiedRows) {
  // Setting each zero-cost case to 500 makes every case positive, so the reference and the pattern
  // path must also agree on two-part failures.
  std::vector<RowParams> two_part_fails = testing::small_panel_params();
  for (RowParams& param : two_part_fails) {
    if (param.is_case && param.total == 0.0) param.total = 500.0;
  }
  struct Sample {
    const char* name;
    std::vector<RowParams> params;
    uint64_t iterations;
    uint64_t seed;
  };
  const Sample samples[] = {{"small", testing::small_panel_params(), 60, 7},
                            {"two-part fails", two_part_fails, 30, 42},
                            {"wider", wider_panel_params(), 101, 9001}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    PanelFixture fx;
    const std::vector<PanelRow> rows = fx.rows(s.params);
    const ostrel::ModelInput input = testing::row_model_input(rows, outcome::total);
    const std::vector<AdjustedMeanDiffs> expected =
        testing::reference_resample_estimates(input, s.iterations, s.seed);

    const ModelSample sample = build_model_sample(rows, outcome::total);
    // The generator has the same seed as the reference, so draw i here must take the same rows as
    // reference resample i.
    brindel::SeededRng rng(s.seed);
    Resample resample(sample);
    size_t fitted = 0;
    for (uint64_t i = 0; i < s.iterations; ++i) {
      SCOPED_TRACE(i);
      // Drawing must come before summing in each iteration, because the sums are built from the
      // draws just taken.
      draw_resample(sample.rows(), rng, resample);
      sum_resample(sample, resample);
      const AdjustedMeanDiffs est =
          estimate_adjusted_mean_diffs(resample.sums, resample.patterns).front();
      EXPECT_TRUE(testing::close(est.two_part, expected[i].two_part));
      EXPECT_TRUE(testing::close(est.lognormal, expected[i].lognormal));
      EXPECT_EQ(est.n_positive, expected[i].n_positive);
      fitted += est.lognormal.has_value() ? 1 : 0;
    }
    // More than half the resamples must fit, so the checks above cannot pass on matching failures
    // alone.
    EXPECT_GT(fitted, s.iterations / 2);

    brindel::WorkerPool one(1);
    // A single worker against intervals built from the reference resamples.
    const BootstrapIntervals ci =
        bootstrap_adjusted_mean_diffs(rows, outcome::total, s.iterations, s.seed, one);
    const BootstrapIntervals reference = testing::reference_bootstrap(input, s.iterations, s.seed);
    EXPECT_TRUE(testing::close(ci.two_part, reference.two_part));
    EXPECT_TRUE(testing::close(ci.lognormal, reference.lognormal));
    // Resamples summed and fitted on several workers, taken back in order: the same intervals.
    brindel::WorkerPool several(5);
    const BootstrapIntervals parallel =
        bootstrap_adjusted_mean_diffs(rows, outcome::total, s.iterations, s.seed, several);
    // Compared with EXPECT_EQ rather than close: five workers must give intervals bit-identical to
    // one worker.
    EXPECT_EQ(parallel.two_part, ci.two_part);
    EXPECT_EQ(parallel.lognormal, ci.lognormal);
    ASSERT_TRUE(ci.lognormal.has_value());
    // Every sample must give a real log-normal interval, including the one where the two-part
    // model fails.
    EXPECT_LT(ci.lognormal->first, ci.lognormal->second);
  }
}

// A sample failing the input checks (one negative cost) fails only the resamples that drew
// the bad row; the others still give estimates.
TEST(Bootstrap, InvalidRowFailsOnlyTheResamplesThatDrawIt) {
  std::vector<RowParams> params = testing::small_panel_params();
  // A negative cost in the first row makes the sample fail the input checks.
  params[0].total = -1.0;
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(params);
  const ostrel::ModelInput input = testing::row_model_input(rows, outcome::total);
  const uint64_t iterations = 60;
  const uint64_t seed = 11;
  const std::vector<AdjustedMeanDiffs> expected =
      testing::reference_resample_estimates(input, iterations, seed);
  size_t failed = 0;
  for (const AdjustedMeanDiffs& est : expected) failed += est.lognormal ? 0 : 1;
  // Both bounds guard the test: at least one reference resample fails and at least one fits, so
  // both kinds occur.
  ASSERT_GT(failed, 0u);
  ASSERT_LT(failed, iterations);

  brindel::WorkerPool pool(3);
  const BootstrapIntervals ci =
      bootstrap_adjusted_mean_diffs(rows, outcome::total, iterations, seed, pool);
  const BootstrapIntervals reference = testing::reference_bootstrap(input, iterations, seed);
  EXPECT_TRUE(testing::close(ci.two_part, reference.two_part));
  EXPECT_TRUE(testing::close(ci.lognormal, reference.lognormal));
  ASSERT_TRUE(ci.lognormal.has_value());
}

// Outcomes sharing a sample share its draws: each gets exactly what a sample of its own,
// drawn with the same seed, gives.
TEST(Bootstrap, OutcomesSharingASampleGetTheirOwnIntervals) {
  std::vector<RowParams> params = testing::small_panel_params();
  for (RowParams& p : params) {
    // lpr is positive on every row, while lmdb is positive only where total is, plus 5 for males.
    // hospital_drugs is left at the fixture default, so the four outcomes differ in their positive
    // rows.
    p.lpr = p.total * 0.5 + 10.0;
    p.lmdb = p.total > 0.0 ? p.total * 0.25 + (p.sex == "male" ? 5.0 : 0.0) : 0.0;
  }
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(params);
  const OutcomeSelector selectors[] = {outcome::total, outcome::lpr, outcome::lmdb,
                                       outcome::hospital_drugs};
  const ModelSample shared = build_model_sample(panel_patterns(rows), rows, selectors);
  brindel::WorkerPool pool(3);
  const std::vector<AdjustedMeanDiffs> estimates = fit_adjusted_mean_diffs(shared);
  // Results come back in selector order, so index k lines up with selectors[k].
  const std::vector<BootstrapIntervals> intervals =
      bootstrap_adjusted_mean_diffs(shared, 40, 5, pool);
  ASSERT_EQ(estimates.size(), 4u);
  ASSERT_EQ(intervals.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const AdjustedMeanDiffs alone = fit_adjusted_mean_diffs(rows, selectors[k]);
    EXPECT_EQ(estimates[k].two_part, alone.two_part);
    EXPECT_EQ(estimates[k].lognormal, alone.lognormal);
    EXPECT_EQ(estimates[k].n_positive, alone.n_positive);
    // The same 40 iterations and seed 5 as the shared run, so an exact match shows the shared
    // draws equal those of a single-outcome sample.
    const BootstrapIntervals ci = bootstrap_adjusted_mean_diffs(rows, selectors[k], 40, 5, pool);
    EXPECT_EQ(intervals[k].two_part, ci.two_part);
    EXPECT_EQ(intervals[k].lognormal, ci.lognormal);
  }
  EXPECT_TRUE(intervals[2].lognormal.has_value());
  EXPECT_FALSE(intervals[3].lognormal.has_value());  // no hospital-drug cost at all
}

// 2,500 rows of two outcomes: the draws cross the batches in which drawn rows are read.
TEST(Bootstrap, ResampleSumsTheDrawnRowsInDrawOrder) {
  // Six patterns and two outcomes. Only the sums are checked, so the random design values play no
  // part here.
  ModelSample sample(Eigen::MatrixXd::Random(6, 4), 2);
  for (size_t i = 0; i < 2500; ++i) {
    // Outcome 0 is zero on every third row, and outcome 1 on every fifth row and wherever i % 13
    // is 0. The row's pattern is i % 6.
    const double y[] = {i % 3 == 0 ? 0.0 : 10.0 + static_cast<double>(i % 97),
                        i % 5 == 0 ? 0.0 : 0.5 * static_cast<double>(i % 13)};
    sample.add_row(i % 6, y);
  }
  // Two generators with seed 3: one feeds draw_resample, and the other replays the same draws by
  // hand.
  brindel::SeededRng drawn(3);
  brindel::SeededRng expected(3);
  Resample resample(sample);
  for (int round = 0; round < 2; ++round) {
    draw_resample(sample.rows(), drawn, resample);
    sum_resample(sample, resample);
    // After summing, patterns holds one entry per draw and positions is empty.
    ASSERT_EQ(resample.patterns.size(), sample.rows());
    EXPECT_TRUE(resample.positions.empty());
    // The reference sums add each drawn row in draw order; the exact comparisons below rely on
    // that order, because floating-point sums depend on it.
    std::vector<ostrel::PatternSums> sums(2, ostrel::PatternSums(sample.patterns()));
    for (const size_t pattern : resample.patterns) {
      const size_t source = expected.uniform_index(sample.rows());
      ASSERT_EQ(pattern, sample.pattern(source));
      for (size_t k = 0; k < 2; ++k) {
        sums[k].add(pattern, sample.outcome(source, k), sample.log_outcome(source, k));
      }
    }
    // The sums start again from zero for every resample.
    for (size_t k = 0; k < 2; ++k) {
      for (size_t g = 0; g < sums[k].patterns(); ++g) {
        EXPECT_EQ(resample.sums[k][g].rows, sums[k][g].rows);
        EXPECT_EQ(resample.sums[k][g].sum_y, sums[k][g].sum_y);
        EXPECT_EQ(resample.sums[k][g].sum_log_y, sums[k][g].sum_log_y);
      }
    }
  }
  // Row 1 has outcome 0 equal to 10 + 1 = 11. Row 0 has outcome 1 equal to zero (0 % 5 is 0), and
  // its stored log outcome is 0.
  EXPECT_EQ(sample.log_outcome(1, 0), std::log(11.0));
  EXPECT_EQ(sample.log_outcome(0, 1), 0.0);
}

// The row resample and the pattern draw make the same draws from the same seed, resample
// after resample: row j is a copy of row k_j, position j is k_j.
TEST(Bootstrap, RowResampleAndPatternDrawShareTheirDraws) {
  PanelFixture fx;
  const std::vector<PanelRow> rows = fx.rows(testing::small_panel_params());
  const ModelSample sample = build_model_sample(rows, outcome::total);
  ASSERT_EQ(sample.rows(), rows.size());
  // Three generators with seed 17: one each for resample_with_replacement and draw_resample, and
  // one to replay the indexes.
  brindel::SeededRng for_rows(17);
  brindel::SeededRng for_positions(17);
  brindel::SeededRng expected(17);
  Resample resample(sample);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::vector<PanelRow> copied = resample_with_replacement(rows, for_rows);
    draw_resample(rows.size(), for_positions, resample);
    ASSERT_EQ(copied.size(), rows.size());
    ASSERT_EQ(resample.positions.size(), rows.size());
    std::set<size_t> distinct;
    for (size_t j = 0; j < rows.size(); ++j) {
      const auto k = static_cast<size_t>(expected.uniform_index(rows.size()));
      distinct.insert(k);
      EXPECT_EQ(resample.positions[j], k);
      EXPECT_EQ(copied[j].member, rows[k].member);
      EXPECT_EQ(copied[j].year, rows[k].year);
      EXPECT_EQ(copied[j].total_cost(), rows[k].total_cost());
    }
    EXPECT_LT(distinct.size(), rows.size());  // drawn with replacement
    // Summing closes each round, as in the bootstrap loop, before the next draw.
    sum_resample(sample, resample);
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
  brindel::WorkerPool pool(2);
  // 30 resamples with seed 42 on the sample whose cases are all positive.
  const BootstrapIntervals ci = bootstrap_adjusted_mean_diffs(rows, outcome::total, 30, 42, pool);
  EXPECT_FALSE(ci.two_part.has_value());
  EXPECT_TRUE(ci.lognormal.has_value());
}

}  // namespace
}  // namespace tolvane
