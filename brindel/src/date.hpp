#pragma once
// Calendar dates without time, proleptic Gregorian, stored as days since 1970-01-01.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindel {

class Date {
 public:
  // The representable range: years kMinYear..kMaxYear inclusive.
  static constexpr int32_t kMinYear = -262143;
  static constexpr int32_t kMaxYear = 262142;

  constexpr Date() = default;

  // None when the day does not exist or lies outside the range.
  static std::optional<Date> from_ymd(int64_t year, int64_t month, int64_t day);
  // None when the date lies outside the range.
  static std::optional<Date> from_epoch_days(int64_t days);
  // The whole text must be "%Y-%m-%d": optional sign, at least one year digit,
  // one or two month and day digits.
  static std::optional<Date> parse(std::string_view text);

  int64_t epoch_days() const { return days_; }
  int32_t year() const;
  uint32_t month() const;
  uint32_t day() const;

  std::optional<Date> add_days(int64_t days) const;
  // Whole months with the day clamped to the target month's last day.
  std::optional<Date> add_months(int64_t months) const;
  // this - other in whole days.
  int64_t days_since(Date other) const { return days_ - other.days_; }

  // "%Y-%m-%d" with at least four year digits.
  std::string to_string() const;

  friend constexpr auto operator<=>(Date, Date) = default;

 private:
  explicit constexpr Date(int64_t days) : days_(days) {}
  int64_t days_ = 0;
};

bool is_leap_year(int64_t year);
uint32_t days_in_month(int64_t year, uint32_t month);

}  // namespace brindel
