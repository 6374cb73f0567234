/*
 * Checks the text helpers against fixed inputs. trim strips Unicode white space from both ends and
 * keeps every other character and any invalid byte. The parse_ functions accept a number only when
 * it fills the whole text, within the ranges and spellings that each test lists.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "brindel/src/number_text.hpp"
#include "brindel/src/text.hpp"

namespace brindel {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");      // no-break space, ideographic space
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white space
  // An invalid byte is kept and ends the trim the way any other non-space character would, so only
  // the trailing space goes.
  EXPECT_EQ(trim("\xFF "), "\xFF");
  EXPECT_EQ(trim("   "), "");
}

TEST(NumberText, IntegersAreStrict) {
  EXPECT_EQ(parse_u64("+7"), 7u);
  EXPECT_EQ(parse_u64("007"), 7u);
  // The largest uint64_t value is accepted, while one more, at the end of the bad list, is
  // rejected instead of wrapping around.
  EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "+", "-1", " 5", "5 ", "1_0", "1e3", "++1", "18446744073709551616"}) {
    EXPECT_FALSE(parse_u64(bad)) << bad;
  }
  EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_i32("+2147483647"), INT32_MAX);
  for (const char* bad : {"", "-", "2147483648", "-2147483649", "1.0", "--1"}) {
    EXPECT_FALSE(parse_i32(bad)) << bad;
  }
}

TEST(NumberText, FloatsFollowTheDecimalGrammar) {
  EXPECT_EQ(parse_f64("2.5e1"), 25.0);
  EXPECT_EQ(parse_f64(".5"), 0.5);
  EXPECT_EQ(parse_f64("5."), 5.0);
  EXPECT_EQ(parse_f64("-0"), 0.0);
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of the zero is checked on its own.
  EXPECT_TRUE(std::signbit(*parse_f64("-0")));
  // Out-of-range exponents give infinity or zero rather than failing.
  EXPECT_EQ(parse_f64("1e400"), INFINITY);
  EXPECT_EQ(parse_f64("1e-400"), 0.0);
  EXPECT_EQ(parse_f64("-Infinity"), -INFINITY);
  EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
  for (const char* bad :
       {"", ".", "e5", "1e", "0x10", " 1", "1 ", "nan(1)", "two", "+-1", "1.2.3"}) {
    EXPECT_FALSE(parse_f64(bad)) << bad;
  }
}

}  // namespace
}  // namespace brindel
