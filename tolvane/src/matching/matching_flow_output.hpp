#pragma once
// What one run of the matching flow returns.
#include <cstdint>
#include <string>
#include <vector>

#include "brindel/src/interner.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

struct MatchedPairRow {
  std::string pair_id;
  std::string case_id;
  std::string control_id;
};
TOLVANE_ROW(MatchedPairRow, pair_id, case_id, control_id)

struct MatchingOutcomeQcRow {
  std::string strata_key;
  uint64_t total_cases = 0;
  uint64_t matched_cases = 0;
  uint64_t unmatched_cases = 0;
  double match_rate = 0.0;
};
TOLVANE_ROW(MatchingOutcomeQcRow, strata_key, total_cases, matched_cases, unmatched_cases,
            match_rate)

struct MatchingBalanceRow {
  std::string covariate;
  std::string type;
  double smd_before = 0.0;
  double smd_after = 0.0;
};
TOLVANE_ROW(MatchingBalanceRow, covariate, type, smd_before, smd_after)

// Person ids, each once, in the order first added.
using IdSet = brindel::Interner<std::string>;

struct MatchingFlowOutput {
  std::vector<MatchedPairRow> pairs;
  std::vector<MatchingOutcomeQcRow> qc_rows;
  std::vector<MatchingBalanceRow> balance_rows;
  IdSet matched_case_ids;  // numbered in the order of their first pair
  IdSet matched_control_ids;
};

}  // namespace tolvane
