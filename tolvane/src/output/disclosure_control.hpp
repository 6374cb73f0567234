#pragma once
// The disclosure check: blocks tables with person-level identifiers, skips JSON files that
// are not tables, and copies every other table into the safe-export folder with small
// counts masked.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Examines every csv/json file directly in output_dir (by name order), writes the copies
// into safe_export_dir (created with its parents) and returns one row per file, sorted by
// file name. The first failure ends the check.
Result<std::vector<DisclosureReportRow>> disclosure_control(
    const std::filesystem::path& output_dir, const std::filesystem::path& safe_export_dir,
    uint64_t min_cell);

// Writes the report as disclosure_download_check.csv/.json into both folders.
Status write_disclosure_report(const std::vector<DisclosureReportRow>& rows,
                               const std::filesystem::path& output_dir,
                               const std::filesystem::path& safe_export_dir);

}  // namespace tolvane
