#pragma once
// Writing the three tables of the matching flow into the output folder.
#include "brindel/src/open_folder.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"

namespace tolvane {

// matched_pairs_from_r (the CSV file, then the JSON file; a write error becomes Io), then
// matching_outcome_qc_from_r and matching_balance_from_r, each CSV and JSON in one call.
// Stops at the first error; files already written stay.
Status write_matching_tables(const brindel::OpenFolder& output_dir,
                             const MatchingFlowOutput& output);

}  // namespace tolvane
