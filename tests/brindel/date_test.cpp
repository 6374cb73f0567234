#include "brindel/src/date.hpp"

#include <gtest/gtest.h>

namespace brindel {
namespace {

TEST(Date, EpochDaysRoundTripThroughCivilDates) {
  struct Case {
    int64_t days;
    const char* text;
  };
  for (const Case& c : {Case{0, "1970-01-01"}, Case{-1, "1969-12-31"}, Case{18262, "2020-01-01"},
                        Case{11016, "2000-02-29"}, Case{-719468, "0000-03-01"}}) {
    const auto d = Date::from_epoch_days(c.days);
    ASSERT_TRUE(d) << c.days;
    EXPECT_EQ(d->to_string(), c.text);
    EXPECT_EQ(Date::parse(c.text)->epoch_days(), c.days);
  }
}

TEST(Date, ParseRequiresTheWholeTextToMatch) {
  for (const char* bad : {"", "2020-02-30", "2019-02-29", "2020-1-", "2020-01-01 ", " 2020-01-01",
                          "2020/01/01", "2020-13-01", "2020-01-001", "abcd-01-01"}) {
    EXPECT_FALSE(Date::parse(bad)) << bad;
  }
  EXPECT_EQ(Date::parse("2020-1-5")->to_string(), "2020-01-05");
}

TEST(Date, AddMonthsClampsToTheMonthEnd) {
  EXPECT_EQ(Date::parse("2020-01-31")->add_months(1)->to_string(), "2020-02-29");
  EXPECT_EQ(Date::parse("2021-01-31")->add_months(1)->to_string(), "2021-02-28");
  EXPECT_EQ(Date::parse("2020-02-29")->add_months(12)->to_string(), "2021-02-28");
  EXPECT_EQ(Date::parse("2020-03-15")->add_months(-14)->to_string(), "2019-01-15");
  EXPECT_EQ(Date::parse("2020-03-01")->days_since(*Date::parse("2020-02-01")), 29);
}

TEST(Date, OutsideTheRangeIsNone) {
  EXPECT_FALSE(Date::from_epoch_days(int64_t{2147483647}));
  EXPECT_FALSE(Date::from_ymd(Date::kMaxYear + 1, 1, 1));
  EXPECT_TRUE(Date::from_ymd(Date::kMaxYear, 12, 31));
  EXPECT_FALSE(Date::from_ymd(Date::kMaxYear, 12, 31)->add_days(1));
}

}  // namespace
}  // namespace brindel
