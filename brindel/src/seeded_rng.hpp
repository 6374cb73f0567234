#pragma once
// The program's one source of randomness: a ChaCha12 keystream keyed from a 64-bit seed.
// Every random choice is a uniform index draw, so a seed reproduces a run exactly.
#include <array>
#include <cstddef>
#include <cstdint>

namespace brindel {

using ChaChaKey = std::array<uint32_t, 8>;
using ChaChaBlock = std::array<uint32_t, 16>;

// The 256-bit key of a seed: eight PCG32 outputs, as ChaCha state words 4..11.
ChaChaKey seed_key(uint64_t seed);

// One 16-word ChaCha12 output block for the 64-bit block counter, stream 0.
ChaChaBlock chacha12_block(const ChaChaKey& key, uint64_t counter);

// Blocks computed side by side, as the generator makes them.
inline constexpr unsigned kChaChaBatchBlocks = 8;
using ChaChaBatch = std::array<uint32_t, 16 * kChaChaBatchBlocks>;

// The blocks for counters counter, counter + 1, ... (wrapping), one after the other: the
// words of chacha12_block for each, each block's state word in one lane of a vector.
ChaChaBatch chacha12_blocks(const ChaChaKey& key, uint64_t counter);

class SeededRng {
 public:
  explicit SeededRng(uint64_t seed);

  // The next 32-bit keystream word; blocks follow each other from counter 0.
  uint32_t next_u32() {
    if (next_word_ == words_.size()) refill();
    return words_[next_word_++];
  }
  // Two consecutive words, the first drawn as the low half.
  uint64_t next_u64();

  // A uniform index in [0, n): widening multiplication, with one further word drawn
  // only when the low half of the product could carry. Uses 32-bit words when n fits
  // in 32 bits, else 64-bit words. n == 0 draws nothing and gives 0. The 32-bit case is
  // inline: bootstrap resamples make millions of draws in a row.
  uint64_t uniform_index(uint64_t n) {
    if (n - 1 >= 0xFFFFFFFFULL) return wide_uniform_index(n);
    const uint64_t product = uint64_t{next_u32()} * n;
    uint64_t high = product >> 32;
    const auto low = static_cast<uint32_t>(product);
    if (low > static_cast<uint32_t>(0 - n)) {
      const auto carry = static_cast<uint32_t>((uint64_t{next_u32()} * n) >> 32);
      if (low + carry < low) ++high;
    }
    return high;
  }

 private:
  void refill();
  // uniform_index for n == 0 and for n above 32 bits.
  uint64_t wide_uniform_index(uint64_t n);

  ChaChaKey key_;
  ChaChaBatch words_{};
  uint64_t counter_ = 0;
  size_t next_word_ = words_.size();
};

}  // namespace brindel
