// The sort behind the descriptive medians on cost-like lists: the stable radix sort the tables
// use from 5,000 values on against the plain std::stable_sort it stands in for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tolvane/src/tables/median.hpp"

namespace {

// A panel cell's costs: about a quarter zero, the rest spread over several magnitudes.
std::vector<double> cell_costs(size_t n) {
  std::mt19937_64 gen(2026);
  std::lognormal_distribution<double> cost(8.0, 1.5);
  std::vector<double> values(n);
  for (double& v : values) v = gen() % 4 == 0 ? 0.0 : cost(gen) * (1.0 / 365.0) * (gen() % 366);
  return values;
}

void BM_StableSort(benchmark::State& state) {
  const std::vector<double> input = cell_costs(static_cast<size_t>(state.range(0)));
  std::vector<double> values;
  for (auto _ : state) {
    values = input;
    std::stable_sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortAscendingStable(benchmark::State& state) {
  const std::vector<double> input = cell_costs(static_cast<size_t>(state.range(0)));
  std::vector<double> values;
  std::vector<double> scratch;
  for (auto _ : state) {
    values = input;
    tolvane::sort_ascending_stable(values, scratch);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_StableSort)->Arg(1'000)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Arg(50'000)->Arg(1'000'000);
BENCHMARK(BM_SortAscendingStable)->Arg(1'000)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Arg(50'000)->Arg(1'000'000);

}  // namespace
