#include "tolvane/src/inputs/chunked_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tolvane {
namespace {

struct Item {
  uint64_t key = 0;
  double value = 0.0;
  bool operator==(const Item&) const = default;
};

template <class Store>
std::vector<Item> contents(const Store& store) {
  std::vector<Item> out;
  for (size_t i = 0; i < store.size(); ++i) out.push_back(store[i]);
  return out;
}

// The same appends, writes and truncations on the chunked store and on std::vector, across
// several chunk boundaries.
TEST(ChunkedStore, AgreesWithAVector) {
  constexpr size_t kChunk = ChunkedStore<Item>::kChunkSize;
  std::mt19937_64 gen(11);
  ChunkedStore<Item> store;
  std::vector<Item> reference;
  for (int round = 0; round < 12; ++round) {
    const size_t appends = gen() % (2 * kChunk);
    for (size_t i = 0; i < appends; ++i) {
      const Item item{gen(), static_cast<double>(gen() % 1000)};
      store.push_back(item);
      reference.push_back(item);
    }
    for (int w = 0; w < 100 && !reference.empty(); ++w) {
      const size_t at = gen() % reference.size();
      store[at].value += 1.5;
      reference[at].value += 1.5;
    }
    if (round % 3 == 2) {
      // Down to a chunk edge, just past one, or anywhere.
      const size_t choices[] = {reference.size() / kChunk * kChunk,
                                std::min(reference.size(), kChunk + 1),
                                gen() % (reference.size() + 1)};
      const size_t keep = choices[gen() % 3];
      store.truncate(keep);
      reference.resize(keep);
    }
    ASSERT_EQ(store.size(), reference.size()) << round;
    ASSERT_EQ(contents(store), reference) << round;
  }
  ChunkedStore<Item> copy = store;
  copy.push_back(Item{1, 2.0});
  copy[0].value = -1.0;
  EXPECT_EQ(contents(store), reference);
  store.truncate(0);
  EXPECT_EQ(store.size(), 0u);
  store.push_back(Item{7, 7.0});
  EXPECT_EQ(contents(store), (std::vector<Item>{{7, 7.0}}));
}

// Converting keeps every element at its index across partial and whole chunks, for any
// number of workers, and leaves an empty source that can be filled again.
TEST(ChunkedStore, ConvertKeepsIndicesAndEmptiesTheSource) {
  constexpr size_t kChunk = ChunkedStore<Item>::kChunkSize;
  for (const unsigned workers : {1u, 3u}) {
    brindel::WorkerPool pool(workers);
    for (const size_t count : {size_t{0}, size_t{1}, kChunk, 20 * kChunk + 5}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count));
      ChunkedStore<Item> store;
      std::vector<double> expected;
      for (size_t i = 0; i < count; ++i) {
        store.push_back(Item{i, 0.5 * static_cast<double>(i)});
        expected.push_back(0.5 * static_cast<double>(i) + static_cast<double>(i));
      }
      const ChunkedStore<double> converted = std::move(store).convert<double>(
          [](const Item& item) { return item.value + static_cast<double>(item.key); }, pool);
      std::vector<double> got;
      for (size_t i = 0; i < converted.size(); ++i) got.push_back(converted[i]);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(store.size(), 0u);  // NOLINT(bugprone-use-after-move): documented as emptied
      store.push_back(Item{3, 3.0});
      EXPECT_EQ(contents(store), (std::vector<Item>{{3, 3.0}}));
    }
  }
}

}  // namespace
}  // namespace tolvane
