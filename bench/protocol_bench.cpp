// The protocol model runs on a synthetic matched panel of national size: 30 000 pairs,
// 60 000 units of five person-years each, 300 000 rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "brindel/src/seeded_rng.hpp"
#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/protocol/adjusted_mean_diffs.hpp"
#include "tolvane/src/protocol/bootstrap.hpp"
#include "tolvane/src/protocol/protocol_models.hpp"

namespace tolvane {
namespace {

// Deterministic costs without the program's own generator: a plain 64-bit LCG.
class Lcg {
 public:
  // This is a 64-bit linear congruential step from seed 12345; the top 53 bits times 2^-53 give a
  // double in [0, 1).
  double uniform() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) * 0x1.0p-53;
  }

 private:
  uint64_t state_ = 12345;
};

class SyntheticPanel {
 public:
  // Each pair adds its pair row and then a case and a control unit that both point at it, so
  // 30,000 pairs give 60,000 units and 300,000 rows.
  explicit SyntheticPanel(int pairs) {
    Lcg lcg;
    for (int p = 0; p < pairs; ++p) {
      pair_rows_.push_back({"P" + std::to_string(p) + "-001", "P" + std::to_string(p), "N"});
      add_unit(lcg, p, true);
      add_unit(lcg, p, false);
    }
  }
  const std::vector<PanelRow>& rows() const { return rows_; }

 private:
  double cost(Lcg& lcg, double zero_share, double scale) {
    // With probability zero_share the cost is zero; otherwise it lies in [scale, scale·e^1.5),
    // about 1 to 4.48 times scale.
    if (lcg.uniform() < zero_share) return 0.0;
    return scale * std::exp(1.5 * lcg.uniform());
  }

  void add_unit(Lcg& lcg, int p, bool is_case) {
    // emplace_back on a deque leaves earlier elements in place, so the pointers kept in members
    // and rows stay valid as the panel grows.
    CohortPerson& person = persons_.emplace_back();
    // Case and control share the pair number (C7 and N7, say) and the sex given by its parity.
    person.person_id = (is_case ? "C" : "N") + std::to_string(p);
    person.sex = p % 2 == 0 ? "male" : "female";
    PopulationMember& member = members_.emplace_back();
    member.cohort_type = CohortType::Matched;
    member.role = is_case ? Role::Case : Role::Control;
    member.is_case = is_case;
    member.person = &person;
    // Each unit is its own index person.
    member.index_person = &person;
    member.pair = &pair_rows_.back();
    // Index years run from 2008 to 2016, and each unit covers index_year to index_year + 4.
    const int32_t index_year = 2008 + p % 9;
    // Case costs use three times the control scale, so cases cost more on average.
    const double scale = is_case ? 3.0 : 1.0;
    for (int k = 0; k < 5; ++k) {
      WeightedPersonYearCost& c = costs_.emplace_back();
      c.lpr_cost = cost(lcg, 0.5, 2000.0 * scale);
      c.lmdb_cost = cost(lcg, 0.4, 300.0 * scale);
      c.primary_care_cost = cost(lcg, 0.3, 150.0 * scale);
      c.hospital_drugs_cost = cost(lcg, 0.9, 5000.0 * scale);
      c.total_cost = c.lpr_cost + c.lmdb_cost + c.primary_care_cost + c.hospital_drugs_cost;
      PanelRow row;
      row.member = &member;
      row.cost = &c;
      // The index year counts as half a year.
      row.year_fraction = k == 0 ? 0.5 : 1.0;
      row.index_year = index_year;
      row.year = index_year + k;
      rows_.push_back(row);
    }
  }

  std::deque<CohortPerson> persons_;
  std::deque<MatchedPairRow> pair_rows_;
  std::deque<PopulationMember> members_;
  std::deque<WeightedPersonYearCost> costs_;
  // This vector holds only pointers into the deques, so it may reallocate freely.
  std::vector<PanelRow> rows_;
};

const SyntheticPanel& national_panel() {
  static const SyntheticPanel panel(30000);
  return panel;
}

void BM_AdjustedMeanDiffs(benchmark::State& state) {
  const auto& rows = national_panel().rows();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fit_adjusted_mean_diffs(rows, outcome::total));
  }
}
BENCHMARK(BM_AdjustedMeanDiffs)->Unit(benchmark::kMillisecond);

// One bootstrap resample of the 300,000 rows: the draws, their pattern sums, then both fits
// and the estimates' pass over the drawn rows.
void BM_ResampleAndEstimate(benchmark::State& state) {
  // The model sample and resample buffers are built once and reused. Each iteration draws, then
  // sums, then estimates, because each step reads the previous step's output.
  const ModelSample sample = build_model_sample(national_panel().rows(), outcome::total);
  brindel::SeededRng rng(42);
  Resample resample(sample);
  for (auto _ : state) {
    draw_resample(sample.rows(), rng, resample);
    sum_resample(sample, resample);
    benchmark::DoNotOptimize(estimate_adjusted_mean_diffs(resample.sums, resample.patterns));
  }
}
BENCHMARK(BM_ResampleAndEstimate)->Unit(benchmark::kMillisecond);

// The whole run_protocol_models on a pool of the given worker count.
void BM_RunProtocolModels(benchmark::State& state) {
  const auto& rows = national_panel().rows();
  const RunConfig config;  // 200 iterations, rates 0, 0.03, 0.05
  // The worker count comes from the argument, 1 or 8.
  brindel::WorkerPool pool(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(run_protocol_models(rows, config, pool));
}
// Real time is used because the work runs on pool threads, and the main thread's CPU time would
// understate it.
BENCHMARK(BM_RunProtocolModels)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("workers")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace tolvane
