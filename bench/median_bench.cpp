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

// Below the radix sort's threshold, at it, and at the sizes of national panel cells.
void cell_sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t n : {1'000, 5'000, 10'000, 20'000, 50'000, 1'000'000}) b->Arg(n);
}
BENCHMARK(BM_StableSort)->Apply(cell_sizes);
BENCHMARK(BM_SortAscendingStable)->Apply(cell_sizes);

}  // namespace
