#pragma once
// protocol_analysis_summary.md: a short Markdown account of one run.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"
#include "tolvane/src/matching/matching_flow_output.hpp"
#include "tolvane/src/output/disclosure_control.hpp"
#include "tolvane/src/panel/panel_row.hpp"
#include "tolvane/src/protocol/primary_outcomes.hpp"
#include "tolvane/src/protocol/protocol_models.hpp"

namespace tolvane {

struct SummaryInputs {
  const RunConfig& config;
  uint64_t cohort_persons = 0;
  uint64_t eligible_cases = 0;
  const MatchingFlowOutput& matching;
  std::span<const PanelRow> panel;
  const std::vector<ProtocolPrimaryOutcomeRow>& primary_rows;
  const std::vector<ProtocolModelRow>& annual_rows;
  const std::vector<ProtocolModelRow>& cumulative_rows;
  const std::vector<DisclosureReportRow>& disclosure_rows;
};

// The whole text; every line ends with a line feed.
std::string analysis_summary_text(const SummaryInputs& inputs);

// Writes the text at path in one piece; Io when the file cannot be created or written.
Status write_analysis_summary(const brindel::FileAt& path, const SummaryInputs& inputs);

// "{:.4}": fixed point with four decimals, correctly rounded; "NaN", "inf", "-inf".
std::string fixed4(double value);

}  // namespace tolvane
