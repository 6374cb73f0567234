#pragma once
// The program's one source of randomness: a ChaCha12 keystream keyed from a 64-bit seed.
// Every random choice is a uniform index draw, so a seed reproduces a run exactly.
#include <array>
#include <cstdint>

namespace brindel {

using ChaChaKey = std::array<uint32_t, 8>;
using ChaChaBlock = std::array<uint32_t, 16>;

// The 256-bit key of a seed: eight PCG32 outputs, as ChaCha state words 4..11.
ChaChaKey seed_key(uint64_t seed);

// One 16-word ChaCha12 output block for the 64-bit block counter, stream 0.
ChaChaBlock chacha12_block(const ChaChaKey& key, uint64_t counter);

class SeededRng {
 public:
  explicit SeededRng(uint64_t seed);

  // The next 32-bit keystream word; blocks follow each other from counter 0.
  uint32_t next_u32();
  // Two consecutive words, the first drawn as the low half.
  uint64_t next_u64();

  // A uniform index in [0, n): widening multiplication, with one further word drawn
  // only when the low half of the product could carry. Uses 32-bit words when n fits
  // in 32 bits, else 64-bit words. n == 0 draws nothing and gives 0.
  uint64_t uniform_index(uint64_t n);

 private:
  void refill();

  ChaChaKey key_;
  ChaChaBlock block_{};
  uint64_t counter_ = 0;
  unsigned next_word_ = 16;
};

}  // namespace brindel
