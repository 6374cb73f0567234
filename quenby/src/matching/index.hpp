#pragma once
// Birth-date index: per stratum, the subjects sorted by birth day, so a caliper window is
// two binary searches.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brindel/src/date.hpp"
#include "quenby/src/matching/stratum_key.hpp"
#include "quenby/src/matching/subject.hpp"

namespace quenby {

// Days counted so that 1 January of year 1 is day 1.
int32_t day_number(brindel::Date date);

struct IndexEntry {
  int32_t day;
  size_t position;
};

class BirthDateIndex {
 public:
  // Without strata (null table) one bucket holds every subject; otherwise one per stratum.
  // Buckets are sorted by day with equal days left in subject order.
  BirthDateIndex(const std::vector<RoleTransitionSubject>& subjects, const StrataTable* strata);

  std::span<const IndexEntry> bucket(size_t stratum) const { return buckets_[stratum]; }

 private:
  std::vector<std::vector<IndexEntry>> buckets_;
};

// The positions in the bucket whose birth day lies within `window_days` of `birth_date`,
// in bucket order; the bounds saturate at the 32-bit limits.
void candidates_in_window(const BirthDateIndex& index, size_t stratum, brindel::Date birth_date,
                          int32_t window_days, std::vector<size_t>& out);

}  // namespace quenby
