/*
 * Keys a ChaCha12 keystream from a 64-bit seed and draws words and bounded indices from it.
 * seed_key expands the seed through PCG32 into eight key words. chacha12_blocks computes eight
 * consecutive blocks in vector lanes, and SeededRng::refill stores them and advances the counter
 * by eight. next_u32 and next_u64 consume the words in order, uniform_index maps them onto a
 * range, and chacha12_block gives the same words one block at a time.
 */
#include "brindel/src/seeded_rng.hpp"

#include <bit>

namespace brindel {
namespace {

__extension__ using U128 = unsigned __int128;

constexpr uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr uint64_t kPcgIncrement = 11634580027462260723ULL;

// PCG32 step: advance the state, then XSH-RR output of the new state.
uint32_t pcg32_next(uint64_t& state) {
  // The state advances before the output is taken, so even the first key word comes from an
  // already stepped state.
  state = state * kPcgMultiplier + kPcgIncrement;
  const auto xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
  const auto rot = static_cast<int>(state >> 59);
  return std::rotr(xorshifted, rot);
}

void quarter_round(ChaChaBlock& s, int a, int b, int c, int d) {
  s[a] += s[b];
  s[d] = std::rotl(s[d] ^ s[a], 16);
  s[c] += s[d];
  s[b] = std::rotl(s[b] ^ s[c], 12);
  s[a] += s[b];
  s[d] = std::rotl(s[d] ^ s[a], 8);
  s[c] += s[d];
  s[b] = std::rotl(s[b] ^ s[c], 7);
}

// The same quarter round on vectors of 32-bit words, one block per lane. SSE2 has no
// rotate, and GCC's generic vectors work on any target, so this stays portable; eight blocks
// at a time give the shifts room to overlap.
typedef uint32_t Lanes __attribute__((vector_size(4 * kChaChaBatchBlocks)));

#define TOLVANE_ROTL(v, n) (((v) << (n)) | ((v) >> (32 - (n))))
#define TOLVANE_QUARTER(x, a, b, c, d)  \
  x[a] += x[b];                         \
  x[d] = TOLVANE_ROTL(x[d] ^ x[a], 16); \
  x[c] += x[d];                         \
  x[b] = TOLVANE_ROTL(x[b] ^ x[c], 12); \
  x[a] += x[b];                         \
  x[d] = TOLVANE_ROTL(x[d] ^ x[a], 8);  \
  x[c] += x[d];                         \
  x[b] = TOLVANE_ROTL(x[b] ^ x[c], 7);

constexpr std::array<uint32_t, 4> kSigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

}  // namespace

ChaChaKey seed_key(uint64_t seed) {
  ChaChaKey key{};
  uint64_t state = seed;
  for (auto& word : key) word = pcg32_next(state);
  return key;
}

ChaChaBlock chacha12_block(const ChaChaKey& key, uint64_t counter) {
  ChaChaBlock input{kSigma[0], kSigma[1], kSigma[2], kSigma[3]};
  for (int i = 0; i < 8; ++i) input[4 + i] = key[i];
  input[12] = static_cast<uint32_t>(counter);
  input[13] = static_cast<uint32_t>(counter >> 32);
  // Words 14 and 15 hold stream 0.
  ChaChaBlock s = input;
  // The twelve rounds run as six double rounds: four column quarter rounds, then four diagonal
  // ones.
  for (int round = 0; round < 12; round += 2) {
    quarter_round(s, 0, 4, 8, 12);
    quarter_round(s, 1, 5, 9, 13);
    quarter_round(s, 2, 6, 10, 14);
    quarter_round(s, 3, 7, 11, 15);
    quarter_round(s, 0, 5, 10, 15);
    quarter_round(s, 1, 6, 11, 12);
    quarter_round(s, 2, 7, 8, 13);
    quarter_round(s, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) s[i] += input[i];
  return s;
}

ChaChaBatch chacha12_blocks(const ChaChaKey& key, uint64_t counter) {
  Lanes input[16];
  for (int i = 0; i < 4; ++i) input[i] = Lanes{} + kSigma[i];
  for (int i = 0; i < 8; ++i) input[4 + i] = Lanes{} + key[i];
  // Each lane gets its own counter, counter + lane, which wraps past 2^64 like the addition; its
  // low and high halves fill words 12 and 13.
  for (unsigned lane = 0; lane < kChaChaBatchBlocks; ++lane) {
    const uint64_t block = counter + lane;
    input[12][lane] = static_cast<uint32_t>(block);
    input[13][lane] = static_cast<uint32_t>(block >> 32);
  }
  // Words 14 and 15 stay zero, stream 0 as in chacha12_block.
  input[14] = Lanes{};
  input[15] = Lanes{};
  Lanes x[16];
  for (int i = 0; i < 16; ++i) x[i] = input[i];
  for (int round = 0; round < 12; round += 2) {
    TOLVANE_QUARTER(x, 0, 4, 8, 12)
    TOLVANE_QUARTER(x, 1, 5, 9, 13)
    TOLVANE_QUARTER(x, 2, 6, 10, 14)
    TOLVANE_QUARTER(x, 3, 7, 11, 15)
    TOLVANE_QUARTER(x, 0, 5, 10, 15)
    TOLVANE_QUARTER(x, 1, 6, 11, 12)
    TOLVANE_QUARTER(x, 2, 7, 8, 13)
    TOLVANE_QUARTER(x, 3, 4, 9, 14)
  }
  ChaChaBatch words;
  for (int i = 0; i < 16; ++i) {
    const Lanes sum = x[i] + input[i];
    // Turns lane-major vectors into block order: block number lane fills words lane*16 through
    // lane*16+15.
    for (unsigned lane = 0; lane < kChaChaBatchBlocks; ++lane) words[lane * 16 + i] = sum[lane];
  }
  return words;
}

#undef TOLVANE_QUARTER
#undef TOLVANE_ROTL

SeededRng::SeededRng(uint64_t seed) : key_(seed_key(seed)) {}

void SeededRng::refill() {
  words_ = chacha12_blocks(key_, counter_);
  // The next batch starts right after the eight blocks just made, so the stream goes on without
  // gaps or repeats until the counter wraps.
  counter_ += kChaChaBatchBlocks;
  next_word_ = 0;
}

uint64_t SeededRng::next_u64() {
  const uint64_t low = next_u32();
  const uint64_t high = next_u32();
  return (high << 32) | low;
}

uint64_t SeededRng::wide_uniform_index(uint64_t n) {
  // n == 0 draws nothing, so the stream stays where it was.
  if (n == 0) return 0;
  const U128 product = U128{next_u64()} * n;
  uint64_t high = static_cast<uint64_t>(product >> 64);
  const auto low = static_cast<uint64_t>(product);
  // Only a low half above 2^64 - n can carry into the high half once a further fraction of n is
  // added. In that case one more 64-bit draw supplies the high part of that fraction, and a wrap
  // of low + carry adds one to the result; otherwise a single draw is enough.
  if (low > 0 - n) {
    const auto carry = static_cast<uint64_t>((U128{next_u64()} * n) >> 64);
    if (low + carry < low) ++high;
  }
  return high;
}

}  // namespace brindel
