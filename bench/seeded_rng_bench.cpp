// The seeded generator: keystream words one block at a time (the plain reference) and eight
// blocks side by side (what the generator uses), and the uniform draws of a national-size
// bootstrap resample.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "brindel/src/seeded_rng.hpp"

namespace brindel {
namespace {

void BM_KeystreamOneBlockAtATime(benchmark::State& state) {
  const ChaChaKey key = seed_key(42);
  uint64_t counter = 0;
  for (auto _ : state) {
    for (unsigned b = 0; b < kChaChaBatchBlocks; ++b) {
      benchmark::DoNotOptimize(chacha12_block(key, counter++));
    }
  }
  state.SetItemsProcessed(state.iterations() * 16 * kChaChaBatchBlocks);
}
BENCHMARK(BM_KeystreamOneBlockAtATime);

void BM_KeystreamBlocksSideBySide(benchmark::State& state) {
  const ChaChaKey key = seed_key(42);
  uint64_t counter = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chacha12_blocks(key, counter));
    counter += kChaChaBatchBlocks;
  }
  state.SetItemsProcessed(state.iterations() * 16 * kChaChaBatchBlocks);
}
BENCHMARK(BM_KeystreamBlocksSideBySide);

// 2,612,839 draws: one resample of the 2 M-person cohort's matched panel.
void BM_UniformIndexDraws(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  SeededRng rng(42);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t j = 0; j < n; ++j) sum += rng.uniform_index(n);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UniformIndexDraws)->Arg(2612839)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brindel
