/*
 * Stores a date as a signed count of days since 1970-01-01 and converts to and from year, month
 * and day through the two helpers below on every call. Parsing only splits the text into numbers
 * and hands them to from_ymd, which does all range and calendar checks. Every factory and every
 * addition returns none rather than a date outside kMinYear..kMaxYear.
 */
#include "brindel/src/date.hpp"

#include <cstdio>

namespace brindel {
namespace {

// Howard Hinnant's civil-calendar conversions, valid far beyond our range.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months 11 and 12 of the previous year, so a leap day falls at
  // the year's end; 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 4*146097+135080-719468=0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  uint32_t month;
  uint32_t day;
};

// The exact inverse of days_from_civil, so year(), month() and day() round-trip any value from_ymd
// produced.
Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 belong to the following calendar year, undoing the shift above.
  return {y + (m <= 2), m, d};
}

// These bounds are checked by from_epoch_days, and add_days relies on them.
const int64_t kMinDays = days_from_civil(Date::kMinYear, 1, 1);
const int64_t kMaxDays = days_from_civil(Date::kMaxYear, 12, 31);

// Consumes at most max digits and fails with fewer than min; on failure s is left unchanged.
bool parse_digits(std::string_view& s, size_t min, size_t max, int64_t& out) {
  size_t n = 0;
  int64_t v = 0;
  while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') {
    v = v * 10 + (s[n] - '0');
    ++n;
  }
  if (n < min) return false;
  out = v;
  s.remove_prefix(n);
  return true;
}

}  // namespace

bool is_leap_year(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

uint32_t days_in_month(int64_t year, uint32_t month) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // Callers keep month within 1..12: from_ymd checks it, and add_months derives it that way.
  return kDays[month - 1];
}

std::optional<Date> Date::from_ymd(int64_t year, int64_t month, int64_t day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > days_in_month(year, static_cast<uint32_t>(month))) return std::nullopt;
  return Date(days_from_civil(year, month, day));
}

std::optional<Date> Date::from_epoch_days(int64_t days) {
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  return Date(days);
}

std::optional<Date> Date::parse(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int64_t y = 0, m = 0, d = 0;
  // Seven digits already exceed the year range; more would only risk overflow.
  if (!parse_digits(s, 1, 7, y)) return std::nullopt;
  if (s.empty() || s.front() != '-') return std::nullopt;
  s.remove_prefix(1);
  if (!parse_digits(s, 1, 2, m)) return std::nullopt;
  if (s.empty() || s.front() != '-') return std::nullopt;
  s.remove_prefix(1);
  if (!parse_digits(s, 1, 2, d) || !s.empty()) return std::nullopt;
  // A sign on a zero year, such as "-0-01-01", still gives year 0.
  return from_ymd(negative ? -y : y, m, d);
}

int32_t Date::year() const {
  return static_cast<int32_t>(civil_from_days(days_).year);
}
uint32_t Date::month() const {
  return civil_from_days(days_).month;
}
uint32_t Date::day() const {
  return civil_from_days(days_).day;
}

std::optional<Date> Date::add_days(int64_t days) const {
  // Any step this large would leave the range anyway, and checking first keeps days_ + days from
  // overflowing.
  if (days > kMaxDays - kMinDays || days < kMinDays - kMaxDays) return std::nullopt;
  return from_epoch_days(days_ + days);
}

std::optional<Date> Date::add_months(int64_t months) const {
  if (months > 12 * int64_t{kMaxYear - kMinYear + 1} ||
      months < -12 * int64_t{kMaxYear - kMinYear + 1}) {
    return std::nullopt;
  }
  const Civil c = civil_from_days(days_);
  const int64_t total = c.year * 12 + (c.month - 1) + months;
  // Floor division keeps negative totals right: total=-1 gives y=-1 and m=12, that is, December of
  // year -1.
  const int64_t y = total >= 0 ? total / 12 : (total - 11) / 12;
  const auto m = static_cast<uint32_t>(total - y * 12 + 1);
  if (y < kMinYear || y > kMaxYear) return std::nullopt;
  const uint32_t last = days_in_month(y, m);
  // 2024-01-31 plus one month gives 2024-02-29.
  return from_ymd(y, m, c.day < last ? c.day : last);
}

std::string Date::to_string() const {
  const Civil c = civil_from_days(days_);
  char buf[32];
  // A negative year prints its sign before at least four digits, for example "-0044-03-15".
  std::snprintf(buf, sizeof buf, c.year < 0 ? "-%04lld-%02u-%02u" : "%04lld-%02u-%02u",
                static_cast<long long>(c.year < 0 ? -c.year : c.year), c.month, c.day);
  return buf;
}

}  // namespace brindel
