#pragma once
// Covariate balance of cases against their comparison group, before and after matching.
#include <string>
#include <vector>

#include "quenby/src/matching/result.hpp"
#include "quenby/src/matching/subject.hpp"

namespace quenby {

struct NumericBalanceRow {
  std::string covariate;
  double mean_cases_before = 0.0;
  double mean_controls_before = 0.0;
  double smd_before = 0.0;
  double mean_cases_after = 0.0;
  double mean_controls_after = 0.0;
  double smd_after = 0.0;
};

struct LevelBalanceRow {
  std::string level;
  double proportion_cases_before = 0.0;
  double proportion_controls_before = 0.0;
  double smd_before = 0.0;
  double proportion_cases_after = 0.0;
  double proportion_controls_after = 0.0;
  double smd_after = 0.0;
};

struct CategoricalBalanceRow {
  std::string covariate;
  std::vector<LevelBalanceRow> levels;  // ascending by level text
  double cramers_v_before = 0.0;
  double cramers_v_after = 0.0;
};

struct BalanceReport {
  std::vector<NumericBalanceRow> numeric;          // ascending by covariate
  std::vector<CategoricalBalanceRow> categorical;  // ascending by covariate
};

// Only the pairs of `result` are read; a pair id missing from its list is skipped.
BalanceReport build_balance_report(const std::vector<MatchSubject>& cases,
                                   const std::vector<MatchSubject>& comparison,
                                   const MatchResult& result);

// Cramér's V of a level-by-group table (counts of the first and the second group per level).
double cramers_v(const std::vector<uint64_t>& first, const std::vector<uint64_t>& second);

}  // namespace quenby
