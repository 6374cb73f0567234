#pragma once
// What a matching run gives back: the pairs, its counts and its diagnostics.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

struct MatchPair {
  std::string case_id;
  std::string control_id;
  friend bool operator==(const MatchPair&, const MatchPair&) = default;
};

struct MatchDiagnostics {
  uint64_t eligible_cases = 0;
  uint64_t cases_without_candidates = 0;
  uint64_t cases_with_too_few_candidates = 0;
  uint64_t matched_cases = 0;
  uint64_t pairs = 0;
  std::map<std::string, uint64_t, std::less<>> rejection_counts;
};

struct MatchResult {
  std::vector<MatchPair> pairs;  // cases in processing order, controls in draw order
  uint64_t unmatched_cases = 0;
  uint64_t controls_used = 0;
  uint64_t matched_cases = 0;
  double mean_controls_per_matched_case = 0.0;
  MatchDiagnostics diagnostics;
};

// A refused run: no case examined, every subject counted as an unmatched eligible case,
// and the refusal's key counted once.
MatchResult refusal_result(uint64_t subject_count, std::string_view key);

}  // namespace quenby
