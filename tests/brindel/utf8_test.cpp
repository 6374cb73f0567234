#include "brindel/src/utf8.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace brindel {
namespace {

// The well-formed byte sequences of the Unicode standard, one row per lead-byte range: the
// allowed range of each byte in order.
struct ByteRange {
  unsigned char low, high;
};
const std::vector<std::vector<ByteRange>> kWellFormed = {
    {{0x00, 0x7F}},
    {{0xC2, 0xDF}, {0x80, 0xBF}},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
    {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
    {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
};

// How many bytes at s[i] match a row of the table (the whole row when complete).
size_t matched(const std::string& s, size_t i, const std::vector<ByteRange>& row) {
  size_t k = 0;
  while (k < row.size() && i + k < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < row[k].low || b > row[k].high) break;
    ++k;
  }
  return k;
}

// The plain reading of the table: the replacement of each maximal invalid subpart, which is
// the longest start of some well-formed sequence (at least one byte).
std::string reference_lossy(const std::string& s, bool& valid) {
  std::string out;
  valid = true;
  for (size_t i = 0; i < s.size();) {
    size_t best = 0;
    bool complete = false;
    for (const auto& row : kWellFormed) {
      const size_t k = matched(s, i, row);
      if (k == row.size()) complete = true;
      best = std::max(best, k);
    }
    if (complete) {
      out += s.substr(i, best);
    } else {
      out += "\xEF\xBF\xBD";
      valid = false;
      best = std::max<size_t>(best, 1);
    }
    i += best;
  }
  return out;
}

// Every text of one to four bytes drawn from the edges of the table's ranges.
std::vector<std::string> edge_texts() {
  const std::array<unsigned char, 25> bytes = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                               0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                               0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> texts = {""};
  std::vector<std::string> all;
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& t : texts) {
      for (unsigned char b : bytes) longer.push_back(t + static_cast<char>(b));
    }
    all.insert(all.end(), longer.begin(), longer.end());
    texts = std::move(longer);
  }
  return all;
}

TEST(Utf8, ValidationAndReplacementFollowTheWellFormedTable) {
  // ASCII runs around the bytes under test move them across the word-at-a-time scan.
  const std::array<std::string, 3> contexts = {"", "abcdefg", std::string(37, 'x')};
  for (const std::string& text : edge_texts()) {
    bool valid = false;
    const std::string replaced = reference_lossy(text, valid);
    ASSERT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);
    ASSERT_EQ(utf8_lossy(text), replaced) << testing::PrintToString(text);
    if (text.size() > 3) continue;
    for (const std::string& around : contexts) {
      ASSERT_EQ(is_valid_utf8(around + text + around), valid) << testing::PrintToString(text);
    }
  }
}

TEST(Utf8, DecodesCodePointsAndMaximalInvalidSubparts) {
  struct Case {
    const char* text;
    size_t length;
    bool valid;
    uint32_t code_point;
  };
  // clang-format off
  const Case cases[] = {
      {"A",                1, true,  0x41},
      {"\xC3\xA9",         2, true,  0xE9},
      {"\xE2\x82\xAC",     3, true,  0x20AC},
      {"\xF0\x9F\x98\x80", 4, true,  0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, true,  0x10FFFF},
      {"\xE9",             1, false, 0},  // a Latin-1 byte
      {"\xE2\x82",         2, false, 0},  // cut short: one subpart
      {"\xE2\x82x",        2, false, 0},
      {"\xC0\xAF",         1, false, 0},  // overlong lead
      {"\xED\xA0\x80",     1, false, 0},  // surrogate
      {"\xF4\x90\x80\x80", 1, false, 0},  // past U+10FFFF
      {"\x80",             1, false, 0},  // stray continuation
  };
  // clang-format on
  for (const Case& c : cases) {
    const Utf8Step step = decode_utf8(c.text, 0);
    EXPECT_EQ(step.length, c.length) << c.text;
    EXPECT_EQ(step.valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(step.code_point, c.code_point) << c.text;
    }
  }
}

TEST(Utf8, AsciiPrefixStopsAtTheFirstHighByte) {
  for (size_t length = 0; length < 80; ++length) {
    std::string text(length, 'a');
    EXPECT_EQ(ascii_prefix(text), length);
    for (size_t at = 0; at < length; ++at) {
      text[at] = '\xC3';
      ASSERT_EQ(ascii_prefix(text), at) << length;
      text[at] = 'a';
    }
  }
}

TEST(Utf8, BoundariesAreWhereNoSequenceIsCut) {
  const std::string text = "a\xC3\xA9z";
  EXPECT_TRUE(is_utf8_boundary(text, 0));
  EXPECT_TRUE(is_utf8_boundary(text, 1));
  EXPECT_FALSE(is_utf8_boundary(text, 2));
  EXPECT_TRUE(is_utf8_boundary(text, 3));
  EXPECT_TRUE(is_utf8_boundary(text, 4));
}

// A long text is cut before the character the limit falls in; text that is not UTF-8 where
// the limit falls is cut at the limit.
TEST(Utf8, ShortenedTextsCutNoCharacter) {
  struct Case {
    std::string text;
    size_t max_bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd..."},
      {"ab\xC3\xA9z", 3, "ab..."},
      {"a\xF0\x9F\x98\x80z", 4, "a..."},
      {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80..."},
      {"a\x80\x80\x80\x80\x80", 4, "a\x80\x80\x80..."},
      {"\xC3\xA9", 1, "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortened(c.text, c.max_bytes), c.shown) << c.text << " " << c.max_bytes;
  }
}

}  // namespace
}  // namespace brindel
