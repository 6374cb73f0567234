#include "brindel/src/seeded_rng.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace brindel {
namespace {

using nlohmann::json;

const json& vectors() {
  static const json data = [] {
    std::ifstream in(std::string(TOLVANE_TEST_DATA) + "/rng/rng-vectors.json");
    return json::parse(in);
  }();
  return data;
}

// Large values are stored as decimal strings, small ones as numbers.
uint64_t as_u64(const json& value) {
  return value.is_string() ? std::stoull(value.get<std::string>()) : value.get<uint64_t>();
}

SeededRng advanced(uint64_t seed, uint64_t words) {
  SeededRng rng(seed);
  for (uint64_t i = 0; i < words; ++i) rng.next_u32();
  return rng;
}

// The generator has consumed exactly `words` words when its next word is word `words`.
void expect_position(const SeededRng& rng, uint64_t seed, uint64_t words) {
  SeededRng probe = rng;
  EXPECT_EQ(probe.next_u32(), advanced(seed, words).next_u32()) << "expected position " << words;
}

TEST(SeededRngTest, KeysAndWordStreamsMatchReference) {
  for (const json& stream : vectors().at("streams")) {
    const uint64_t seed = as_u64(stream.at("seed"));
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ChaChaKey key = seed_key(seed);
    const json& key_words = stream.at("key_u32_le");
    ASSERT_EQ(key_words.size(), key.size());
    for (size_t i = 0; i < key.size(); ++i) EXPECT_EQ(key[i], key_words[i].get<uint32_t>());

    SeededRng words(seed);
    for (const json& w : stream.at("u32_words")) EXPECT_EQ(words.next_u32(), w.get<uint32_t>());
    SeededRng wide(seed);
    for (const json& w : stream.at("u64_words")) EXPECT_EQ(wide.next_u64(), as_u64(w));
  }
}

TEST(SeededRngTest, BlockCounterCarriesIntoHighWord) {
  const json& carry = vectors().at("counter_carry");
  const ChaChaKey key = seed_key(as_u64(carry.at("seed")));
  const uint64_t first = as_u64(carry.at("first_block"));
  const json& expected = carry.at("u32_words");
  ASSERT_EQ(expected.size(), 32u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(chacha12_block(key, first + i / 16)[i % 16], expected[i].get<uint32_t>()) << i;
  }
}

// The generator makes its blocks eight at a time; each must be the reference block, across
// the carry into the counter's high word and the wrap of the whole counter.
TEST(SeededRngTest, BatchedBlocksAreTheReferenceBlocks) {
  const ChaChaKey key = seed_key(12345);
  for (const uint64_t first : {uint64_t{0}, uint64_t{0xFFFFFFFC}, ~uint64_t{0} - 3}) {
    SCOPED_TRACE(first);
    const ChaChaBatch batch = chacha12_blocks(key, first);
    for (unsigned b = 0; b < kChaChaBatchBlocks; ++b) {
      const ChaChaBlock block = chacha12_block(key, first + b);
      for (unsigned w = 0; w < 16; ++w) ASSERT_EQ(batch[b * 16 + w], block[w]) << b << " " << w;
    }
  }
  // A stream over several batches is the reference blocks one after the other.
  SeededRng rng(12345);
  for (uint64_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(rng.next_u32(), chacha12_block(key, i / 16)[i % 16]) << i;
  }
}

void check_sequence(const json& sequence) {
  const uint64_t seed = as_u64(sequence.at("seed"));
  const uint64_t n = as_u64(sequence.at("n"));
  SCOPED_TRACE("seed " + std::to_string(seed) + " n " + std::to_string(n));
  SeededRng rng(seed);
  for (const json& draw : sequence.at("draws")) EXPECT_EQ(rng.uniform_index(n), as_u64(draw));
  expect_position(rng, seed, sequence.at("u32_words_consumed").get<uint64_t>());
}

TEST(SeededRngTest, UniformIndexSequencesMatchReference) {
  const json& uniform = vectors().at("uniform_index");
  for (const json& sequence : uniform.at("sequences")) check_sequence(sequence);
  for (const json& sequence : uniform.at("u64_correction_sequences")) check_sequence(sequence);
}

// Mixed widths and odd word alignment: each draw's value and the words it consumed.
TEST(SeededRngTest, MixedDrawsConsumeReferenceWords) {
  for (const char* name : {"interleaved", "odd_alignment"}) {
    SCOPED_TRACE(name);
    const json& run = vectors().at("uniform_index").at(name);
    const uint64_t seed = as_u64(run.at("seed"));
    SeededRng rng(seed);
    for (const json& draw : run.at("draws")) {
      EXPECT_EQ(rng.uniform_index(as_u64(draw.at("n"))), as_u64(draw.at("value")));
      expect_position(rng, seed, draw.at("word_pos_after").get<uint64_t>());
    }
  }
}

TEST(SeededRngTest, EmptyRangeDrawsNothing) {
  SeededRng rng(7);
  EXPECT_EQ(rng.uniform_index(0), 0u);
  expect_position(rng, 7, 0);
}

}  // namespace
}  // namespace brindel
