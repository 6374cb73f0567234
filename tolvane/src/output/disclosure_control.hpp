#pragma once
// The disclosure check: blocks tables with person-level identifiers, skips JSON files that
// are not tables, and copies every other table into the safe-export folder with small
// counts masked.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brindel/src/open_folder.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/output/row_fields.hpp"

namespace tolvane {

struct DisclosureReportRow {
  std::string file;
  std::string status;
  std::optional<std::string> blocked_reason;
  uint64_t masked_cells = 0;
  std::optional<std::string> output_file;
};
TOLVANE_ROW(DisclosureReportRow, file, status, blocked_reason, masked_cells, output_file)

// Examines every csv/json file directly in the output folder (by name order), writes the
// copies into the safe-export folder and returns one row per file, sorted by file name. An
// earlier report in the safe-export folder is removed just before the first copy is
// written. The first failure ends the check.
Result<std::vector<DisclosureReportRow>> disclosure_control(const brindel::OpenFolder& output,
                                                            const brindel::OpenFolder& safe_export,
                                                            uint64_t min_cell);

// Removes an earlier run's report (disclosure_download_check.csv/.json) from the folder, where
// it is a regular file or a link.
Status remove_earlier_report(const brindel::OpenFolder& folder);

// Writes the report as disclosure_download_check.csv/.json into both folders.
Status write_disclosure_report(const std::vector<DisclosureReportRow>& rows,
                               const brindel::OpenFolder& output,
                               const brindel::OpenFolder& safe_export);

}  // namespace tolvane
