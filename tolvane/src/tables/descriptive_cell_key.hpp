#pragma once
// The (cohort, year, group) part of a descriptive cell key and the texts of its parts.
// Keys compare as the tables order them: "full" before "matched", years as signed
// integers, "non_scd" before "scd".
#include <compare>
#include <cstdint>
#include <string_view>

#include "tolvane/src/panel/panel_row.hpp"

namespace tolvane {

struct CohortYearGroup {
  CohortType cohort = CohortType::Full;
  int32_t year = 0;
  bool is_case = false;

  friend auto operator<=>(const CohortYearGroup&, const CohortYearGroup&) = default;

  // A dense hash/equality key.
  uint64_t packed() const {
    return (uint64_t{static_cast<uint8_t>(cohort)} << 33) |
           (uint64_t{static_cast<uint32_t>(year)} << 1) | uint64_t{is_case};
  }
};

inline std::string_view cohort_text(CohortType cohort) {
  return cohort == CohortType::Full ? "full" : "matched";
}

inline std::string_view group_text(bool is_case) {
  return is_case ? "scd" : "non_scd";
}

// The cost a panel row adds to a cell: a plain product, rounded once.
inline double cell_cost(double cost, double year_fraction) {
  return cost * year_fraction;
}

}  // namespace tolvane
