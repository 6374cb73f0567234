#pragma once
// A small seeded generator for the example inputs: every person draws from a stream of its
// own, so the output does not depend on how the work is chunked.
#include <cmath>
#include <cstdint>

namespace example_inputs {

class ExampleRng {
 public:
  ExampleRng(uint64_t seed, uint64_t stream) : state_(mix(seed ^ mix(stream + 0x9E37))) {}

  uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return mix(state_);
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform integer in [low, high].
  int64_t between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
  bool chance(double p) { return uniform() < p; }
  double normal() {
    const double u = 1.0 - uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
  }
  double lognormal(double mu, double sigma) { return std::exp(mu + sigma * normal()); }
  // Small event counts: a Poisson draw by multiplication, fine for means below ~20.
  int64_t poisson(double mean) {
    const double limit = std::exp(-mean);
    int64_t count = 0;
    for (double product = uniform(); product > limit && count < 200; product *= uniform()) {
      ++count;
    }
    return count;
  }

 private:
  static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

}  // namespace example_inputs
