#include "brindel/src/interner.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brindel {
namespace {

// The plain version every interner must agree with: an unordered_map from key to number.
struct Reference {
  std::unordered_map<std::string, uint32_t> numbers;
  std::vector<std::string> keys;
  std::pair<uint32_t, bool> intern(const std::string& key) {
    const auto [it, added] = numbers.emplace(key, static_cast<uint32_t>(keys.size()));
    if (added) keys.push_back(key);
    return {it->second, added};
  }
};

// Keys drawn with many repeats from pools of several sizes, so the interner passes from its
// scanned list through several table sizes.
std::vector<std::string> drawn_keys(size_t pool, size_t draws, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::string> keys;
  for (size_t i = 0; i < draws; ++i) keys.push_back("k" + std::to_string(gen() % pool));
  return keys;
}

TEST(Interner, AgreesWithAPlainMapAtEverySize) {
  for (const size_t pool : {1u, 8u, 9u, 100u, 5000u}) {
    for (const bool reserved : {false, true}) {
      SCOPED_TRACE(std::to_string(pool) + (reserved ? " reserved" : ""));
      Interner<std::string> interner;
      if (reserved) interner.reserve(pool);
      Reference reference;
      for (const std::string& key : drawn_keys(pool, 3 * pool + 20, static_cast<uint32_t>(pool))) {
        ASSERT_EQ(interner.intern(key), reference.intern(key)) << key;
      }
      ASSERT_EQ(interner.size(), reference.keys.size());
      for (size_t i = 0; i < pool + 5; ++i) {
        const std::string key = "k" + std::to_string(i);
        const auto it = reference.numbers.find(key);
        const auto expected =
            it == reference.numbers.end() ? std::nullopt : std::optional(it->second);
        ASSERT_EQ(interner.find(std::string_view(key)), expected) << key;
      }
      EXPECT_EQ(std::vector<std::string>(interner.begin(), interner.end()), reference.keys);
    }
  }
}

template <class K>
void expect_agrees_with_a_plain_map(const std::vector<K>& keys) {
  Interner<K> interner;
  std::unordered_map<K, uint32_t> numbers;
  for (const K key : keys) {
    const auto [it, added] = numbers.emplace(key, static_cast<uint32_t>(numbers.size()));
    ASSERT_EQ(interner.intern(key), std::make_pair(it->second, added)) << key;
  }
  for (const K key : keys) {
    const K other = key ^ K { 4 };  // present for some years, absent for every packed key
    const auto it = numbers.find(other);
    ASSERT_EQ(interner.find(other), it == numbers.end() ? std::nullopt : std::optional(it->second))
        << other;
  }
}

// Negative and small numbers, and packed keys that differ only in their high bits.
TEST(Interner, IntegerKeysAgreeWithAPlainMap) {
  std::mt19937 gen(3);
  std::vector<int32_t> years;
  for (int i = 0; i < 2000; ++i) years.push_back(static_cast<int32_t>(gen() % 300) - 150);
  expect_agrees_with_a_plain_map(years);
  for (const int shift : {34, 58}) {
    SCOPED_TRACE(shift);
    std::vector<uint64_t> packed;
    for (int i = 0; i < 2000; ++i) packed.push_back(uint64_t{gen() % 60} << shift | (i % 3));
    expect_agrees_with_a_plain_map(packed);
  }
}

TEST(Interner, CopiesGoOnAloneAndReleaseGivesTheEntriesInOrder) {
  Interner<std::string> first;
  for (const std::string& key : drawn_keys(40, 100, 7)) first.intern(key);
  Interner<std::string> second = first;
  const size_t before = first.size();
  EXPECT_EQ(second.intern(std::string("new")), std::make_pair(static_cast<uint32_t>(before), true));
  EXPECT_FALSE(first.find(std::string_view("new")));
  EXPECT_EQ(first.size(), before);
  const std::vector<std::string> entries(second.begin(), second.end());
  EXPECT_EQ(std::move(second).release(), entries);
}

// A record that carries its key, found by a view of it; a hash that puts every key in one
// chain with one tag, so only the key comparison tells keys apart.
struct Named {
  std::string name;
  int value = 0;
};
struct NameOf {
  std::string_view operator()(const Named& entry) const { return entry.name; }
};
struct OneChain {
  size_t operator()(std::string_view) const { return 42; }
};

TEST(Interner, RecordsWithTheirKeysAndCollidingHashes) {
  Interner<Named, NameOf, OneChain> interner;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "n" + std::to_string(i % 20);
    const auto [number, added] = interner.intern(name, [&] { return Named{name, i}; });
    EXPECT_EQ(number, static_cast<uint32_t>(i % 20));
    EXPECT_EQ(added, i < 20);
    interner[number].value += 1000;
  }
  EXPECT_EQ(interner.size(), 20u);
  EXPECT_EQ(interner[3].value, 3 + 3000);  // built once, then updated through its number
  EXPECT_EQ(interner[19].value, 19 + 2000);
  EXPECT_EQ(interner.find(std::string_view("n7")), 7u);
  EXPECT_FALSE(interner.find(std::string_view("n20")));
}

// Keys whose fields repeat or trade places, as cohort, year and group texts do; a combination
// that cancels equal fields or ignores their order would give some of them one hash.
TEST(HashFields, KeysSharingOrSwappingFieldsHashApart) {
  const std::vector<std::string> texts = {"full", "matched", "scd", "non_scd", ""};
  std::set<std::tuple<std::string, int32_t, std::string>> keys;
  for (const std::string& first : texts) {
    for (const int32_t year : {2010, 2011, 0, -1}) {
      for (const std::string& second : texts) keys.emplace(first, year, second);
    }
  }
  std::set<size_t> hashes;
  for (const auto& [first, year, second] : keys) {
    hashes.insert(hash_fields(std::string_view(first), year, std::string_view(second)));
  }
  EXPECT_EQ(hashes.size(), keys.size());
  std::set<size_t> pairs;
  for (const int32_t a : {0, 1, 2, 2010}) {
    for (const int32_t b : {0, 1, 2, 2010}) pairs.insert(hash_fields(a, b));
  }
  EXPECT_EQ(pairs.size(), 16u);
}

}  // namespace
}  // namespace brindel
