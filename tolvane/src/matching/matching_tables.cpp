/*
 * Writes the pair, quality and balance tables of a matching run as CSV and JSON files named by
 * stem in the output folder, in that order, and stops at the first file that fails.
 */
#include "tolvane/src/matching/matching_tables.hpp"

#include <string_view>

#include "tolvane/src/output/table_writer.hpp"

namespace tolvane {
namespace {

template <class Row>
Status write_both(const brindel::OpenFolder& dir, std::string_view stem,
                  const std::vector<Row>& rows) {
  return write_table_outputs(rows, table_path(dir, stem, ".csv"), table_path(dir, stem, ".json"));
}

}  // namespace

Status write_matching_tables(const brindel::OpenFolder& output_dir,
                             const MatchingFlowOutput& output) {
  constexpr std::string_view kPairs = "matched_pairs_from_r";
  // The pair files are written one at a time, CSV before JSON, and each error is wrapped by fail
  // into a Status. The other tables go through write_both, whose Status is returned as it is.
  if (auto csv = write_table_csv(output.pairs, table_path(output_dir, kPairs, ".csv")); !csv) {
    return fail(csv.error());
  }
  if (auto json = write_table_json(output.pairs, table_path(output_dir, kPairs, ".json")); !json) {
    return fail(json.error());
  }
  if (auto qc = write_both(output_dir, "matching_outcome_qc_from_r", output.qc_rows); !qc) {
    return qc;
  }
  return write_both(output_dir, "matching_balance_from_r", output.balance_rows);
}

}  // namespace tolvane
