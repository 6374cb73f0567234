/*
 * Tests the Markdown analysis summary: the four-decimal number form, the full text for empty
 * results, the endpoint, model and disclosure lines built from given rows, and writing the text to
 * a file. The fixture keeps every input as a public field, so each test fills only the rows it
 * needs and renders through one helper.
 */
#include "tolvane/src/pipeline/analysis_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

TEST(AnalysisSummary, FixedPointWithFourDecimals) {
  // Values print in plain fixed form with no exponent, so 1e16 shows every digit. 0.00005 rounds
  // up to 0.0001 while 2.5e-5 rounds down to 0.0000. NaN prints as "NaN" but infinities print as
  // "inf" and "-inf".
  const std::pair<double, const char*> cases[] = {
      {12.345678, "12.3457"}, {-0.5, "-0.5000"},  {0.0, "0.0000"},
      {0.00005, "0.0001"},    {NAN, "NaN"},       {INFINITY, "inf"},
      {-INFINITY, "-inf"},    {2.5e-5, "0.0000"}, {1e16, "10000000000000000.0000"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(fixed4(value), text) << value;
}

struct SummaryFixture : ::testing::Test {
  RunConfig config;
  MatchingFlowOutput matching;
  std::vector<PanelRow> panel;
  std::vector<ProtocolPrimaryOutcomeRow> primary;
  std::vector<ProtocolModelRow> annual, cumulative;
  std::vector<DisclosureReportRow> report;

  std::string text() {
    return analysis_summary_text(
        SummaryInputs{config, 300, 12, matching, panel, primary, annual, cumulative, report});
  }
};

TEST_F(SummaryFixture, EmptyResultsStillCarryEveryHeading) {
  config.input_dir = "in";
  config.output_dir = "out";
  config.safe_export_dir = "out/safe";
  // With empty rows and a default config, the header still shows 10 follow-up years, latest year
  // 2024 and min-cell 5, and each section heading is still written.
  EXPECT_EQ(text(),
            "# Study Protocol Analysis Summary\n\n"
            "- Input directory: `in`\n"
            "- Output directory: `out`\n"
            "- Safe-download directory: `out/safe`\n"
            "- Total cohort persons: 300\n"
            "- Eligible exposed cases (age 0-5): 12\n"
            "- Matched pairs: 0\n"
            "- Matched exposed cases: 0\n"
            "- Matched controls: 0\n"
            "- Follow-up years: 10\n"
            "- Latest calendar year in panel: 2024\n\n"
            "## Primary protocol endpoints\n"
            "\n## Two-part models\n"
            "\n## Disclosure\n"
            "- Disclosure control: blocked files=0, masked files=0, min-cell=5\n\n");
}

TEST_F(SummaryFixture, EndpointModelAndDisclosureLines) {
  // A row with no discount gets no "(discount=...)" suffix, and a NaN ratio prints as "NaN".
  primary = {{"annual_total_cost", std::nullopt, 0, 0, 12.34567, NAN},
             {"cumulative_total_cost", 0.05, 0, 0, -1.0, 2.0}};
  // A missing confidence bound prints as "NA". The cumulative row with no discount below prints as
  // "discount=0".
  annual = {{"annual_total_cost", std::nullopt, std::nullopt, "two_part", 1, 1, 3.0, 1.0, 5.0},
            {"annual_total_cost", std::nullopt, std::nullopt, "lognormal", 1, 1, NAN, std::nullopt,
             std::nullopt}};
  cumulative = {
      {"cumulative_total_cost", std::nullopt, 0.03, "two_part", 1, 1, 0.0, std::nullopt, 2.0},
      {"cumulative_total_cost", std::nullopt, std::nullopt, "lognormal", 1, 1, 1.0, std::nullopt,
       std::nullopt}};
  // Only the status decides the counts: one file is blocked_individual_level and two are
  // exported_masked, whatever their masked cell counts of 2 and 1 are. exported and
  // skipped_non_tabular count toward neither.
  report = {{"a.csv", "blocked_individual_level", {}, 0, {}},
            {"b.csv", "exported_masked", {}, 2, {}},
            {"c.csv", "exported", {}, 0, {}},
            {"d.json", "skipped_non_tabular", {}, 0, {}},
            {"e.json", "exported_masked", {}, 1, {}}};
  const std::string t = text();
  EXPECT_NE(t.find("## Primary protocol endpoints\n"
                   "- annual_total_cost: diff=12.3457, ratio=NaN\n\n"
                   "- cumulative_total_cost (discount=0.05): diff=-1.0000, ratio=2.0000\n\n"
                   "\n## Two-part models\n"
                   "- annual two_part: adjusted_mean_diff=3.0000, 95% CI [1.0000, 5.0000]\n\n"
                   "- annual lognormal: adjusted_mean_diff=NaN, 95% CI [NA, NA]\n\n"
                   "- cumulative discount=0.03 two_part: adjusted_mean_diff=0.0000, 95% CI "
                   "[NA, 2.0000]\n\n"
                   "- cumulative discount=0 lognormal: adjusted_mean_diff=1.0000, 95% CI [NA, "
                   "NA]\n\n"
                   "\n## Disclosure\n"
                   "- Disclosure control: blocked files=1, masked files=2, min-cell=5\n\n"),
            std::string::npos)
      << t;
}

TEST_F(SummaryFixture, WritesTheFileOrReportsIo) {
  const auto dir = std::filesystem::temp_directory_path() / "tolvane_summary_test";
  std::filesystem::create_directories(dir);
  const auto path = dir / "protocol_analysis_summary.md";
  // The file's bytes must match the rendered text exactly; it is read in binary mode so no line
  // endings are changed.
  ASSERT_TRUE(write_analysis_summary(
      path, SummaryInputs{config, 1, 0, matching, panel, primary, annual, cumulative, report}));
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), analysis_summary_text(SummaryInputs{config, 1, 0, matching, panel, primary,
                                                             annual, cumulative, report}));
  // A parent folder that does not exist makes the write fail instead of creating the folder.
  const auto failed = write_analysis_summary(
      dir / "missing" / "x.md",
      SummaryInputs{config, 1, 0, matching, panel, primary, annual, cumulative, report});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().index(), 0u);  // Io
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tolvane
