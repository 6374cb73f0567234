// Fits spread over worker threads must give what one thread gives, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/protocol/panel_fixture.hpp"
#include "tests/protocol/small_panel.hpp"
#include "tolvane/src/protocol/bootstrap.hpp"
#include "tolvane/src/protocol/fit_pool.hpp"

namespace tolvane {
namespace {

using testing::PanelFixture;
using testing::RowParams;

// Sets the global fit worker count for one scope and sets it back to 0 on exit, so a failed
// assertion cannot leave a count behind for later tests.
class WorkerCount {
 public:
  explicit WorkerCount(unsigned count) { set_fit_worker_count(count); }
  ~WorkerCount() { set_fit_worker_count(0); }
};

TEST(RunOrdered, TakesResultsInOrderWithABoundedWindow) {
  for (unsigned workers : {1u, 4u, 7u}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    WorkerCount set(workers);
    const std::thread::id caller = std::this_thread::get_id();
    size_t prepared = 0;
    std::vector<size_t> taken;
    size_t widest = 0;
    bool off_caller = true;
    // Prepares 500 jobs, fits each one and hands the results to the last callback; the results
    // must come back in job order.
    run_ordered<size_t, size_t>(
        500,
        [&](size_t i, size_t& job) {
          // Jobs are prepared with indices 0, 1, 2 and so on, none skipped.
          EXPECT_EQ(i, prepared);
          job = i;
          ++prepared;
          // Counts the jobs prepared but not yet taken; for example, 9 prepared with 3 taken gives
          // 6.
          widest = std::max(widest, prepared - taken.size());
        },
        [&](const size_t& job, size_t& calls) {
          // Only this worker's state is touched; the caller thread never fits when there
          // are several workers.
          if (workers > 1 && std::this_thread::get_id() == caller) off_caller = false;
          // The worker's own state counts its fits; its value is not checked.
          ++calls;
          return job * job;
        },
        [&](size_t result) { taken.push_back(result); });
    ASSERT_EQ(taken.size(), 500u);
    // Position i must hold i squared, for example taken[3] is 9, so any reordering shows.
    for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i * i) << i;
    // One worker keeps at most one job in flight; several keep at most two per worker.
    EXPECT_LE(widest, workers == 1 ? 1u : 2u * workers);
    EXPECT_TRUE(off_caller);
  }
}

TEST(RunOrdered, RethrowsAWorkerFailureAndStops) {
  WorkerCount set(4);
  size_t taken = 0;
  const auto run = [&] {
    run_ordered<int, int>(
        200, [](size_t i, int& job) { job = static_cast<int>(i); },
        [](const int& job, int&) {
          if (job == 37) throw std::runtime_error("fit failed");
          return job;
        },
        [&](int) { ++taken; });
  };
  // Job 37 throws, and the throw must reach the caller.
  EXPECT_THROW(run(), std::runtime_error);
  // Results 0 to 36 were taken, and none after the failing job.
  EXPECT_EQ(taken, 37u);
}

// Equal as bits: -0.0 and 0.0 differ here, as they would in the written tables.
bool same_bits(const std::optional<Interval>& a, const std::optional<Interval>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return std::bit_cast<uint64_t>(a->first) == std::bit_cast<uint64_t>(b->first) &&
         std::bit_cast<uint64_t>(a->second) == std::bit_cast<uint64_t>(b->second);
}

// 120 rows: the small panel five times over with costs scaled per copy, so resamples differ
// widely and the sorted estimates have no ties to hide an order change.
std::vector<RowParams> wider_panel_params() {
  std::vector<RowParams> params;
  for (int copy = 0; copy < 5; ++copy) {
    for (RowParams p : testing::small_panel_params()) {
      // The copy prefix makes each copy a unit of its own in the fixture. Totals scale by 1, 1.37,
      // 1.74, 2.11 and 2.48, and zero totals stay zero.
      p.unit = "C" + std::to_string(copy) + p.unit;
      p.total *= 1.0 + 0.37 * copy;
      params.push_back(p);
    }
  }
  return params;
}

TEST(ParallelBootstrap, IntervalsMatchOneWorkerBitForBit) {
  std::vector<RowParams> two_part_fails = testing::small_panel_params();
  for (RowParams& param : two_part_fails) {
    // Every case row now has a positive total.
    if (param.is_case && param.total == 0.0) param.total = 500.0;
  }
  struct Sample {
    const char* name;
    std::vector<RowParams> params;
    uint64_t iterations;
  };
  const Sample samples[] = {{"small", testing::small_panel_params(), 200},
                            {"two-part fails", two_part_fails, 60},
                            {"wider", wider_panel_params(), 101}};
  for (const Sample& s : samples) {
    // One fixture per sample, kept alive while its rows are used.
    PanelFixture fx;
    const std::vector<PanelRow> rows = fx.rows(s.params);
    for (uint64_t seed : {42u, 9001u}) {
      SCOPED_TRACE(::testing::Message() << s.name << ", seed " << seed);
      BootstrapIntervals one;
      {
        WorkerCount set(1);
        one = bootstrap_adjusted_mean_diffs(rows, outcome::total, s.iterations, seed);
      }
      // Without a lognormal interval, the comparisons below could pass on two absent values alone.
      ASSERT_TRUE(one.lognormal.has_value());
      for (unsigned workers : {2u, 4u, 7u}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        WorkerCount set(workers);
        const BootstrapIntervals many =
            bootstrap_adjusted_mean_diffs(rows, outcome::total, s.iterations, seed);
        // same_bits also passes when both runs give no interval.
        EXPECT_TRUE(same_bits(one.two_part, many.two_part));
        EXPECT_TRUE(same_bits(one.lognormal, many.lognormal));
      }
    }
  }
}

}  // namespace
}  // namespace tolvane
