/*
 * Builds the birth-date index and answers window queries. Subjects are filed into per-stratum
 * buckets of (day, position), and each bucket is sorted by day. A query then binary-searches one
 * bucket for an inclusive day range. Day numbers and window bounds saturate at the 32-bit limits
 * instead of overflowing.
 */
#include "quenby/src/matching/index.hpp"

#include <algorithm>
#include <limits>

namespace quenby {
namespace {

// Computed once at static initialisation by dereferencing the value from_ymd returns.
const int64_t kDayOneEpochDays = brindel::Date::from_ymd(1, 1, 1)->epoch_days();

int32_t saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t day_number(brindel::Date date) {
  // Adding 1 makes 1 January of year 1 day 1 rather than day 0.
  return saturate(date.epoch_days() - kDayOneEpochDays + 1);
}

BirthDateIndex::BirthDateIndex(const std::vector<RoleTransitionSubject>& subjects,
                               const StrataTable* strata)
    : buckets_(strata ? strata->stratum_count() : 1) {
  // Sized first, so no bucket grows while millions of subjects are filed.
  std::vector<size_t> sizes(buckets_.size(), 0);
  // Every subject's stratum must be below stratum_count, or the counter index goes out of range.
  for (size_t i = 0; i < subjects.size(); ++i) ++sizes[strata ? strata->stratum_of(i) : 0];
  for (size_t b = 0; b < buckets_.size(); ++b) buckets_[b].reserve(sizes[b]);
  for (size_t i = 0; i < subjects.size(); ++i) {
    const size_t stratum = strata ? strata->stratum_of(i) : 0;
    buckets_[stratum].push_back({day_number(subjects[i].subject.birth_date), i});
  }
  // Entries are filed in subject order, so ordering equal days by position keeps them in
  // subject order, as a stable sort by day would, without its buffer.
  for (auto& bucket : buckets_) {
    std::sort(bucket.begin(), bucket.end(), [](const IndexEntry& a, const IndexEntry& b) {
      return a.day != b.day ? a.day < b.day : a.position < b.position;
    });
  }
}

void candidates_in_window(const BirthDateIndex& index, size_t stratum, brindel::Date birth_date,
                          int32_t window_days, std::vector<size_t>& out) {
  out.clear();
  const int32_t day = day_number(birth_date);
  // Bounds are computed in 64 bits before saturating; day 100 with window 7 gives the range [93,
  // 107].
  const int32_t low = saturate(int64_t{day} - window_days);
  const int32_t high = saturate(int64_t{day} + window_days);
  const std::span<const IndexEntry> bucket = index.bucket(stratum);
  // `first` is the first entry with day >= low, and `last` the first entry with day > high, so
  // both ends are inclusive. A negative window makes low exceed high and yields an empty range.
  const auto first = std::partition_point(bucket.begin(), bucket.end(),
                                          [low](const IndexEntry& e) { return e.day < low; });
  const auto last = std::partition_point(first, bucket.end(),
                                         [high](const IndexEntry& e) { return e.day <= high; });
  for (auto it = first; it != last; ++it) out.push_back(it->position);
}

}  // namespace quenby
