/*
 * Builds the run's Markdown summary as one string: a header of folders and counts, then the
 * primary endpoints, the two-part model estimates and the disclosure file counts, appended in that
 * order by analysis_summary_text and then written whole to the file. Numbers go through fixed4, so
 * finite values show four decimals and non-finite values print as NaN, inf or -inf.
 */
#include "tolvane/src/pipeline/analysis_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/output/float_text.hpp"
#include "tolvane/src/output/table_writer.hpp"

namespace tolvane {
namespace {

// A missing confidence bound prints as NA instead of a number.
std::string bound_text(const std::optional<double>& bound) {
  return bound ? fixed4(*bound) : "NA";
}

// An empty panel reports the configured exposure end year; otherwise one linear scan finds the
// largest row year, e.g. rows of 2019, 2021 and 2020 give 2021.
int32_t latest_year(const SummaryInputs& in) {
  if (in.panel.empty()) return in.config.exposure_end_year;
  return std::max_element(in.panel.begin(), in.panel.end(),
                          [](const PanelRow& a, const PanelRow& b) { return a.year < b.year; })
      ->year;
}

void append_header(std::string& out, const SummaryInputs& in) {
  const RunConfig& c = in.config;
  out += "# Study Protocol Analysis Summary\n\n";
  out += "- Input directory: `" + display_path(c.input_dir) + "`\n";
  out += "- Output directory: `" + display_path(c.output_dir) + "`\n";
  out += "- Safe-download directory: `" + display_path(c.safe_export_dir) + "`\n";
  out += "- Total cohort persons: " + std::to_string(in.cohort_persons) + "\n";
  out += "- Eligible exposed cases (age " + std::to_string(c.min_age_dx) + "-" +
         std::to_string(c.primary_max_age_dx) + "): " + std::to_string(in.eligible_cases) + "\n";
  out += "- Matched pairs: " + std::to_string(in.matching.pairs.size()) + "\n";
  out += "- Matched exposed cases: " + std::to_string(in.matching.matched_case_ids.size()) + "\n";
  out += "- Matched controls: " + std::to_string(in.matching.matched_control_ids.size()) + "\n";
  out += "- Follow-up years: " + std::to_string(c.follow_up_years) + "\n";
  out += "- Latest calendar year in panel: " + std::to_string(latest_year(in)) + "\n\n";
}

void append_primary(std::string& out, const std::vector<ProtocolPrimaryOutcomeRow>& rows) {
  out += "## Primary protocol endpoints\n";
  for (const ProtocolPrimaryOutcomeRow& row : rows) {
    out += "- " + row.endpoint;
    // The discount is shown only for endpoints that carry one.
    if (row.discount_rate) out += " (discount=" + plain_float_text(*row.discount_rate) + ")";
    out += ": diff=" + fixed4(row.diff) + ", ratio=" + fixed4(row.ratio) + "\n\n";
  }
}

void append_models(std::string& out, const SummaryInputs& in) {
  out += "\n## Two-part models\n";
  const auto estimate = [](const ProtocolModelRow& row) {
    return ": adjusted_mean_diff=" + fixed4(row.adjusted_mean_diff) + ", 95% CI [" +
           bound_text(row.ci_low) + ", " + bound_text(row.ci_high) + "]\n\n";
  };
  for (const ProtocolModelRow& row : in.annual_rows) {
    out += "- annual " + row.model + estimate(row);
  }
  for (const ProtocolModelRow& row : in.cumulative_rows) {
    // A cumulative row without a discount rate is shown with rate 0.0 as plain_float_text formats
    // it.
    out += "- cumulative discount=" + plain_float_text(row.discount_rate.value_or(0.0)) + " " +
           row.model + estimate(row);
  }
}

void append_disclosure(std::string& out, const SummaryInputs& in) {
  // Rows are counted by exact status text; statuses other than the two named here are not
  // reported.
  const auto count_status = [&](std::string_view status) {
    return std::count_if(in.disclosure_rows.begin(), in.disclosure_rows.end(),
                         [&](const DisclosureReportRow& row) { return row.status == status; });
  };
  out += "\n## Disclosure\n";
  out += "- Disclosure control: blocked files=" +
         std::to_string(count_status("blocked_individual_level")) +
         ", masked files=" + std::to_string(count_status("exported_masked")) +
         ", min-cell=" + std::to_string(in.config.disclosure_min_cell) + "\n\n";
}

}  // namespace

std::string fixed4(double value) {
  // Non-finite values are caught first, so printf's own spellings such as nan or -nan never
  // appear.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // glibc's printf rounds exactly from the binary value.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  return buf;
}

std::string analysis_summary_text(const SummaryInputs& inputs) {
  std::string out;
  append_header(out, inputs);
  append_primary(out, inputs.primary_rows);
  append_models(out, inputs);
  append_disclosure(out, inputs);
  return out;
}

Status write_analysis_summary(const brindel::FileAt& path, const SummaryInputs& inputs) {
  // The text is built fully in memory before anything is written, and only the write's error is
  // passed on.
  if (auto written = write_file_bytes(path, analysis_summary_text(inputs)); !written) {
    return fail(written.error());
  }
  return {};
}

}  // namespace tolvane
