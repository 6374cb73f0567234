/*
 * Builds the result of a refused run: no pairs, every subject counted as unmatched and eligible.
 */
#include "quenby/src/matching/result.hpp"

namespace quenby {

MatchResult refusal_result(uint64_t subject_count, std::string_view key) {
  MatchResult result;
  result.unmatched_cases = subject_count;
  result.diagnostics.eligible_cases = subject_count;
  result.diagnostics.rejection_counts.emplace(std::string(key), 1);
  return result;
}

}  // namespace quenby
