// Both cost models fitted and predicted on a synthetic cost sample of the tool's shape:
// intercept, case flag, years since index, male sex; on its rows and on its covariate
// patterns.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ostrel/src/models/covariate_patterns.hpp"
#include "ostrel/src/models/lognormal.hpp"
#include "ostrel/src/models/two_part.hpp"

namespace {

ostrel::ModelInput synthetic_costs(Eigen::Index n) {
  std::mt19937_64 rng(20240601);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::gamma_distribution<double> cost_shape(2.0, 1.0);
  // The design has four columns (intercept, case flag, years, male) and the outcome one column;
  // the other two members stay empty.
  ostrel::ModelInput input{Eigen::MatrixXd(n, 4), Eigen::MatrixXd(n, 1), {}, {}};
  for (Eigen::Index i = 0; i < n; ++i) {
    const double is_case = unit(rng) < 0.2 ? 1.0 : 0.0;
    // Years are whole numbers from 0 to 9.
    const double years = std::floor(unit(rng) * 10.0);
    const double male = unit(rng) < 0.5 ? 1.0 : 0.0;
    input.design.row(i) << 1.0, is_case, years, male;
    const double eta1 = -0.3 + 0.8 * is_case + 0.05 * years - 0.2 * male;
    // Participation is logistic in eta1; for a female case in year 0, eta1 = 0.5 and the chance of
    // a positive cost is about 0.62.
    const bool positive = unit(rng) < 1.0 / (1.0 + std::exp(-eta1));
    const double mean = std::exp(8.0 + 0.5 * is_case + 0.02 * years + 0.1 * male);
    // A gamma with shape 2 and scale 1 has mean 2, so halving it keeps the average positive cost
    // at mean.
    input.outcome(i, 0) = positive ? mean * cost_shape(rng) / 2.0 : 0.0;
  }
  return input;
}

void BM_FitAndPredictBothModels(benchmark::State& state) {
  // The sample is built outside the timed loop; range(0) is its row count.
  const ostrel::ModelInput input = synthetic_costs(state.range(0));
  // The options the tool fits with.
  const ostrel::TwoPartOptions two_part{{}, 50, 1e-6, 1e-6, false};
  const ostrel::LognormalOptions lognormal{1, 1e-12, 0.0, true, false};
  for (auto _ : state) {
    auto fit = ostrel::fit_two_part(input, two_part);
    auto log_fit = ostrel::fit_lognormal(input, lognormal);
    // SkipWithError does not end the loop on its own, hence the break.
    if (!fit || !log_fit) {
      state.SkipWithError("fit failed");
      break;
    }
    auto prediction = ostrel::predict_two_part(*fit, input.design);
    auto log_prediction = ostrel::predict_lognormal(*log_fit, input.design);
    benchmark::DoNotOptimize(prediction.expected.data());
    benchmark::DoNotOptimize(log_prediction.data());
  }
}
BENCHMARK(BM_FitAndPredictBothModels)->Arg(500000)->Unit(benchmark::kMillisecond);

// The same sample's 40 covariate patterns: summing the rows by pattern, then both fits and
// both predictions on the patterns.
void BM_SumPatternsAndFitBothModels(benchmark::State& state) {
  const ostrel::ModelInput input = synthetic_costs(state.range(0));
  // A binary case flag, ten year values and a binary sex give 2 × 10 × 2 = 40 distinct design
  // rows.
  const ostrel::CovariatePatterns patterns = ostrel::find_covariate_patterns(input.design);
  std::vector<double> log_y(static_cast<size_t>(input.outcome.rows()));
  for (size_t i = 0; i < log_y.size(); ++i) {
    const double y = input.outcome(static_cast<Eigen::Index>(i), 0);
    // Logs are taken once, outside the loop; zero costs get 0.0 as filler.
    log_y[i] = y > 0.0 ? std::log(y) : 0.0;
  }
  const ostrel::TwoPartOptions two_part{{}, 50, 1e-6, 1e-6, false};
  const ostrel::LognormalOptions lognormal{1, 1e-12, 0.0, true, false};
  ostrel::PatternSums sums(patterns.design);
  for (auto _ : state) {
    // Clearing keeps the storage but stops the sums from piling up across iterations.
    sums.clear();
    for (size_t i = 0; i < log_y.size(); ++i) {
      // Adds row i's cost and log cost to the totals of its pattern.
      sums.add(patterns.row_pattern[i], input.outcome(static_cast<Eigen::Index>(i), 0), log_y[i]);
    }
    auto fit = ostrel::fit_two_part(sums, two_part);
    auto log_fit = ostrel::fit_lognormal(sums, lognormal);
    if (!fit || !log_fit) {
      state.SkipWithError("fit failed");
      break;
    }
    benchmark::DoNotOptimize(ostrel::predict_two_part(*fit, sums.design()).expected.data());
    benchmark::DoNotOptimize(ostrel::predict_lognormal(*log_fit, sums.design()).data());
  }
}
BENCHMARK(BM_SumPatternsAndFitBothModels)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace
