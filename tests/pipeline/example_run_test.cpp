// The whole run on the example inputs, twice with the same seed, checked from the outside:
// the files in both folders, their columns, values checked by hand, and repeatability.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "mirrock/src/arrow_decode.hpp"
#include "tests/pipeline/run_outputs.hpp"
#include "tests/pipeline/tool_process.hpp"
#include "tolvane/src/inputs/arrow_input.hpp"

namespace tolvane::testing {
namespace {

using Json = nlohmann::ordered_json;

double number(const std::string& text) {
  // strtod reads an empty or non-numeric cell as 0 and reads "nan" or "inf" text as non-finite,
  // and the cell checks below rely on that.
  return std::strtod(text.c_str(), nullptr);
}

Json read_json(const fs::path& path) {
  return Json::parse(slurp(path));
}

// The summary's four-decimal form.
std::string fixed4(double v) {
  // NaN is handled before snprintf because printf spells it "nan"; infinities keep printf's "inf"
  // and "-inf", which match the summary.
  if (std::isnan(v)) return "NaN";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", v);
  return buffer;
}

// The shortest text that reads back as `v`.
std::string shortest(double v) {
  char buffer[64];
  // to_chars with no precision gives the shortest text that reads back exactly, so 0.05 becomes
  // "0.05" and 0.0 becomes "0", as the discount labels show.
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

class ExampleRun : public ::testing::Test {
 protected:
  // Both runs happen once for the whole suite before any test starts; their exit status is checked
  // in SetUp, so a failed run fails every test with its error text.
  static void SetUpTestSuite() {
    root_ = make_scratch_dir();
    ASSERT_FALSE(root_.empty());
    // Two working folders, so both runs see the same relative output paths.
    const std::vector<std::string> args = {"--input-dir",       example_inputs().string(),
                                           "--output-dir",      "out",
                                           "--safe-export-dir", "safe",
                                           "--bootstrap-iter",  "20"};
    for (const char* name : {"first", "second"}) fs::create_directory(root_ / name);
    first_ = run_tool(args, root_ / "first", root_);
    second_ = run_tool(args, root_ / "second", root_);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void SetUp() override {
    ASSERT_EQ(first_.status, 0) << first_.err;
    ASSERT_EQ(second_.status, 0) << second_.err;
  }

  static fs::path out() { return root_ / "first" / "out"; }
  static fs::path safe() { return root_ / "first" / "safe"; }
  // A missing or unreadable table records a failure and returns an empty table, so the test goes
  // on and reports its remaining checks.
  static CsvTable table(const std::string& stem) {
    auto t = read_csv(out() / (stem + ".csv"));
    EXPECT_TRUE(t) << stem;
    return t.value_or(CsvTable{});
  }
  static std::string summary() { return slurp(out() / kSummaryFile); }

  static inline fs::path root_;
  static inline ProcessResult first_;
  static inline ProcessResult second_;
};

// Every table this input produces: the tables that are always written plus the four drug tables.
const std::vector<TableColumns> kAllTables =
    with(kAlwaysWritten, {kProductsTable, kHospitalAtcTable, kAtcByScdTable, kAtcTopTable});

TEST_F(ExampleRun, PrintsOnlyTheClosingLine) {
  EXPECT_EQ(first_.out, "Done. Outputs written to out\n");
  EXPECT_EQ(first_.err, "");
}

TEST_F(ExampleRun, WritesEveryTableAndTheCopiesTheReportNames) {
  // The output folder holds exactly the tables, the report and the summary, and nothing else.
  EXPECT_EQ(entries(out()), file_names(with(kAllTables, {kReportTable}), {kSummaryFile}));
  // The report lists every table of this run (not itself or the summary), by file name.
  const CsvTable report = table("disclosure_download_check");
  ASSERT_EQ(report.header, kReportTable.columns);
  // The copies start with the report's own files, because the report is copied to the safe folder
  // but does not list itself.
  std::vector<std::string> examined, copies = file_names({kReportTable});
  for (const auto& row : report.rows) {
    examined.push_back(row[0]);
    if (!row[4].empty()) copies.push_back(row[4]);
    const bool blocked = row[1] == "blocked_individual_level";
    // Only the pair table is blocked, and only blocked rows leave the copy column empty.
    EXPECT_EQ(blocked, row[0].starts_with("matched_pairs_from_r.")) << row[0];
    EXPECT_EQ(row[4], blocked ? "" : row[0]);
  }
  EXPECT_EQ(examined, file_names(kAllTables));
  // Copies are gathered in report order, so they are sorted before being compared with the safe
  // folder listing.
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(entries(safe()), copies);
  // The pair table is blocked in both forms; the JSON names its columns in byte order.
  const auto blocked_reason = [&](const std::string& file) {
    for (const auto& row : report.rows) {
      if (row[0] == file) return row[2];
    }
    return std::string("not in the report");
  };
  // Column 2 of a blocked row names the columns that caused the block.
  EXPECT_EQ(blocked_reason("matched_pairs_from_r.csv"), "pair_id,case_id,control_id");
  EXPECT_EQ(blocked_reason("matched_pairs_from_r.json"), "case_id,control_id,pair_id");
  EXPECT_EQ(slurp(out() / "disclosure_download_check.csv"),
            slurp(safe() / "disclosure_download_check.csv"));
  EXPECT_EQ(slurp(out() / "disclosure_download_check.json"),
            slurp(safe() / "disclosure_download_check.json"));
}

TEST_F(ExampleRun, EveryTableParsesInBothFormsWithItsColumns) {
  for (const TableColumns& t : with(kAllTables, {kReportTable})) {
    SCOPED_TRACE(t.stem);
    const CsvTable csv = table(t.stem);
    EXPECT_EQ(csv.header, t.columns);
    Json json;
    ASSERT_NO_THROW(json = read_json(out() / (t.stem + ".json")));
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), csv.rows.size());
    for (size_t r = 0; r < csv.rows.size(); ++r) {
      ASSERT_EQ(csv.rows[r].size(), t.columns.size());
      std::vector<std::string> keys;
      for (const auto& [key, value] : json[r].items()) keys.push_back(key);
      ASSERT_EQ(keys, t.columns) << "row " << r;
      // A cell reads the same in both files.
      for (size_t c = 0; c < t.columns.size(); ++c) {
        // A JSON string must equal its CSV cell. A null matches an empty cell or non-finite text.
        // A number is compared only when the CSV text is finite.
        const Json& value = json[r][t.columns[c]];
        if (value.is_string()) {
          EXPECT_EQ(value.get<std::string>(), csv.rows[r][c]);
        } else if (value.is_null()) {
          // Absent values and non-finite floats.
          const std::string& cell = csv.rows[r][c];
          EXPECT_TRUE(cell.empty() || !std::isfinite(number(cell))) << cell;
        }
        if (value.is_number() && std::isfinite(number(csv.rows[r][c]))) {
          // The doubles are compared exactly, so both files must carry text that reads back to the
          // same value.
          EXPECT_EQ(value.get<double>(), number(csv.rows[r][c]));
        }
      }
    }
  }
  // Tables that repeat rows repeat bytes.
  EXPECT_EQ(slurp(out() / "descriptive_proxy_annual_by_scd.csv"),
            slurp(out() / "descriptive_annual_by_scd.csv"));
  EXPECT_EQ(slurp(out() / "descriptive_proxy_annual_by_scd.json"),
            slurp(out() / "descriptive_annual_by_scd.json"));
}

TEST_F(ExampleRun, SummaryCountsAgreeWithTheTables) {
  const CsvTable pairs = table("matched_pairs_from_r");
  std::set<std::string> cases, controls;
  // Column 1 holds the case id and column 2 the control id; the sets count distinct ids, so a
  // person in several pairs counts once.
  for (const auto& row : pairs.rows) {
    cases.insert(row[1]);
    controls.insert(row[2]);
  }
  ASSERT_FALSE(pairs.rows.empty());
  const CsvTable qc = table("matching_outcome_qc_from_r");
  ASSERT_FALSE(qc.rows.empty());
  // The last QC row is the "all" row: column 1 holds the eligible cases and column 2 the matched
  // cases.
  const auto& all = qc.rows.back();
  ASSERT_EQ(all[0], "all");
  EXPECT_EQ(all[2], std::to_string(cases.size()));

  int latest = 0;
  for (const auto& row : table("descriptive_annual_by_scd").rows) {
    // Column 1 of this table is the calendar year.
    latest = std::max(latest, std::stoi(row[1]));
  }
  size_t blocked = 0, masked = 0;
  for (const auto& row : table("disclosure_download_check").rows) {
    blocked += row[1] == "blocked_individual_level";
    masked += row[1] == "exported_masked";
  }
  // The two blocked files are the CSV and JSON forms of the pair table.
  EXPECT_EQ(blocked, 2u);
  const std::string expected =
      "# Study Protocol Analysis Summary\n\n"
      "- Input directory: `" +
      example_inputs().string() +
      "`\n"
      "- Output directory: `out`\n"
      "- Safe-download directory: `safe`\n"
      "- Total cohort persons: 400\n" +
      "- Eligible exposed cases (age 0-5): " + all[1] + "\n" +
      "- Matched pairs: " + std::to_string(pairs.rows.size()) + "\n" +
      "- Matched exposed cases: " + std::to_string(cases.size()) + "\n" +
      "- Matched controls: " + std::to_string(controls.size()) + "\n" + "- Follow-up years: 10\n" +
      "- Latest calendar year in panel: " + std::to_string(latest) + "\n\n";
  const std::string text = summary();
  // The header is checked as a prefix and the disclosure line as a suffix; the endpoint and model
  // lines between them are checked by the next test.
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_TRUE(text.ends_with(
      "\n\n## Disclosure\n- Disclosure control: blocked files=" + std::to_string(blocked) +
      ", masked files=" + std::to_string(masked) + ", min-cell=5\n\n"))
      << text;
}

TEST_F(ExampleRun, SummaryRepeatsTheEndpointAndModelRows) {
  std::string expected = "## Primary protocol endpoints\n";
  for (const auto& row : table("protocol_primary_outcomes").rows) {
    // An empty discount cell means the row gets no discount suffix.
    const std::string rate = row[1].empty() ? "" : " (discount=" + shortest(number(row[1])) + ")";
    expected += "- " + row[0] + rate + ": diff=" + fixed4(number(row[4])) +
                ", ratio=" + fixed4(number(row[5])) + "\n\n";
  }
  expected += "\n## Two-part models\n";
  // An empty bound cell prints as "NA", as the summary writes a missing bound.
  const auto bound = [](const std::string& text) {
    return text.empty() ? std::string("NA") : fixed4(number(text));
  };
  for (const auto& row : table("protocol_two_part_annual_models").rows) {
    expected += "- annual " + row[3] + ": adjusted_mean_diff=" + fixed4(number(row[6])) +
                ", 95% CI [" + bound(row[7]) + ", " + bound(row[8]) + "]\n\n";
  }
  for (const auto& row : table("protocol_two_part_cumulative_models").rows) {
    // Cumulative lines always show their discount rate, even when it is 0.
    expected += "- cumulative discount=" + shortest(number(row[2])) + " " + row[3] +
                ": adjusted_mean_diff=" + fixed4(number(row[6])) + ", 95% CI [" + bound(row[7]) +
                ", " + bound(row[8]) + "]\n\n";
  }
  expected += "\n## Disclosure\n";
  EXPECT_NE(summary().find(expected), std::string::npos) << "expected:\n" << expected;
}

TEST_F(ExampleRun, MetadataHoldsTheDefaultWeights) {
  const CsvTable metadata = table("protocol_cost_placeholder_metadata");
  EXPECT_EQ(metadata.rows,
            (std::vector<std::vector<std::string>>{
                {"lpr", "placeholder_or_observed_if_available", "1*episodes + 0*contacts"},
                {"lmdb", "placeholder_or_observed_if_available", "1*dispenses + 0*packages"},
                {"primary_care", "placeholder", "1*contacts + 0*services"},
                {"hospital_drugs", "observed_adm_price", "adm_price"}}));
}

TEST_F(ExampleRun, AtcTablesAddUpTheInputRecords) {
  // Every record of the example lies inside the analysis years, so the cells of a year
  // add up to that year's dispensings in the input.
  auto reader = open_arrow_input(example_inputs() / "lmdb_atc_level1.arrow");
  ASSERT_TRUE(reader);
  const auto year = mirrock::find_column(*reader, "year");
  const auto dispenses = mirrock::find_column(*reader, "dispenses");
  std::map<int, double> input;
  for (size_t b = 0; b < reader->batch_count(); ++b) {
    auto batch = reader->read_batch(b);
    ASSERT_TRUE(batch);
    for (size_t r = 0; r < mirrock::batch_row_count(*batch); ++r) {
      // A missing dispense count adds 0; the year cell is dereferenced, so every input record must
      // have a year.
      input[*mirrock::int_cell(*batch, year, r)] += numeric_cell(*batch, dispenses, r).value_or(0);
    }
  }
  std::map<int, double> by_year;
  std::map<std::pair<int, std::string>, double> shares;
  const CsvTable by_scd = table(kAtcByScdTable.stem);
  for (const auto& row : by_scd.rows) {
    by_year[std::stoi(row[0])] += number(row[3]);
    shares[{std::stoi(row[0]), row[1]}] += number(row[6]);
  }
  // The yearly sums must match exactly, not only within a tolerance.
  EXPECT_EQ(by_year, input);
  // Within each year and group, the shares in column 6 must add up to 1 within 1e-9.
  for (const auto& [key, sum] : shares) EXPECT_NEAR(sum, 1.0, 1e-9) << key.first << key.second;

  // The top list: the latest year only, at most 12 rows per group, SCD first, each block
  // by descending dispensings, every row a cell of the full table.
  const int latest = by_year.rbegin()->first;
  const CsvTable top = table(kAtcTopTable.stem);
  ASSERT_FALSE(top.rows.empty());
  std::map<std::string, size_t> per_group;
  for (size_t i = 0; i < top.rows.size(); ++i) {
    const auto& row = top.rows[i];
    EXPECT_EQ(std::stoi(row[0]), latest);
    ++per_group[row[1]];
    EXPECT_NE(std::find(by_scd.rows.begin(), by_scd.rows.end(), row), by_scd.rows.end());
    if (i == 0) continue;
    const auto& prev = top.rows[i - 1];
    // This check fails only when an SCD row comes right after a Non-SCD row, which keeps the SCD
    // block first.
    EXPECT_FALSE(prev[1] == "Non-SCD" && row[1] == "SCD");
    if (prev[1] == row[1]) {
      EXPECT_GE(number(prev[3]), number(row[3]));
    }
  }
  for (const auto& [group, count] : per_group) EXPECT_LE(count, 12u) << group;
}

TEST_F(ExampleRun, HospitalDrugProductsRepeatTheirInput) {
  auto reader = open_arrow_input(example_inputs() / "hospital_drug_products.arrow");
  ASSERT_TRUE(reader);
  const Json rows = read_json(out() / (kProductsTable.stem + ".json"));
  size_t i = 0;
  for (size_t b = 0; b < reader->batch_count(); ++b) {
    auto batch = reader->read_batch(b);
    ASSERT_TRUE(batch);
    // i counts rows across all batches, so the JSON rows must follow the input rows one for one.
    for (size_t r = 0; r < mirrock::batch_row_count(*batch); ++r, ++i) {
      ASSERT_LT(i, rows.size());
      const auto text = [&](const char* name) {
        return mirrock::text_cell(*batch, mirrock::find_column(*reader, name), r);
      };
      const auto value = [&](const char* name) {
        return numeric_cell(*batch, mirrock::find_column(*reader, name), r).value_or(0.0);
      };
      EXPECT_EQ(rows[i]["product_code"], *text("product_code"));
      EXPECT_EQ(rows[i]["atc"], *text("atc"));
      EXPECT_EQ(rows[i]["name"], *text("name"));
      // A missing input number is taken as 0, so the output must hold 0 for it as well.
      EXPECT_EQ(rows[i]["dispenses"], value("dispenses"));
      EXPECT_EQ(rows[i]["total_cost"], value("total_cost"));
      EXPECT_EQ(rows[i]["share_of_total"], value("share_of_total"));
    }
  }
  EXPECT_EQ(i, rows.size());
  EXPECT_GT(i, 0u);
}

TEST_F(ExampleRun, SafeCopiesMaskOnlySmallCounts) {
  std::map<std::string, size_t> reported;
  for (const auto& row : table("disclosure_download_check").rows) {
    // Only files with a copy are kept; column 3 holds how many cells were masked.
    if (!row[4].empty()) reported[row[0]] = std::stoul(row[3]);
  }
  for (const auto& [file, masked] : reported) {
    // JSON copies and the report itself are skipped here; the report's copy matches its original
    // byte for byte.
    if (!file.ends_with(".csv") || file.starts_with("disclosure_download_check")) continue;
    SCOPED_TRACE(file);
    const auto original = read_csv(out() / file);
    const auto copy = read_csv(safe() / file);
    ASSERT_TRUE(original && copy);
    ASSERT_EQ(copy->header, original->header);
    ASSERT_EQ(copy->rows.size(), original->rows.size());
    size_t changed = 0;
    std::set<std::string> changed_columns;
    for (size_t r = 0; r < copy->rows.size(); ++r) {
      for (size_t c = 0; c < copy->rows[r].size(); ++c) {
        if (copy->rows[r][c] == original->rows[r][c]) continue;
        ++changed;
        changed_columns.insert(copy->header[c]);
        // Every changed cell must read "<5" and its original value must lie strictly between 0 and
        // 5, so zeros and fives stay visible.
        EXPECT_EQ(copy->rows[r][c], "<5");
        const double v = number(original->rows[r][c]);
        EXPECT_TRUE(v > 0 && v < 5) << original->rows[r][c];
      }
    }
    // The number of changed cells must equal the count the report gives for that file.
    EXPECT_EQ(changed, masked);
    if (file == "descriptive_annual_by_scd.csv") {
      // Shares below 5 stay: only the count columns are masked.
      EXPECT_GT(changed, 0u);
      EXPECT_EQ(changed_columns, (std::set<std::string>{"persons", "person_years"}));
    }
  }
  // Discount rates are not counts, so the endpoint table is exported as it is.
  EXPECT_EQ(reported.at("protocol_primary_outcomes.csv"), 0u);
  EXPECT_EQ(slurp(safe() / "protocol_primary_outcomes.csv"),
            slurp(out() / "protocol_primary_outcomes.csv"));
  // A JSON copy masks the same cells, as strings.
  const Json copy = read_json(safe() / "descriptive_annual_by_scd.json");
  size_t masked_strings = 0;
  for (const auto& row : copy) {
    // Only the string "<5" is counted, so a number left unchanged in the copy is never counted as
    // masked.
    for (const auto& [key, value] : row.items()) masked_strings += value == "<5";
  }
  EXPECT_EQ(masked_strings, reported.at("descriptive_annual_by_scd.json"));
  EXPECT_EQ(masked_strings, reported.at("descriptive_annual_by_scd.csv"));
}

TEST_F(ExampleRun, SecondRunGivesTheSameBytes) {
  for (const char* folder : {"out", "safe"}) {
    SCOPED_TRACE(folder);
    const fs::path a = root_ / "first" / folder, b = root_ / "second" / folder;
    const auto names = entries(a);
    ASSERT_EQ(entries(b), names);
    // More than 40 files are required, so two empty or half-written folders cannot pass as
    // identical.
    ASSERT_GT(names.size(), 40u);
    for (const std::string& name : names) EXPECT_EQ(slurp(a / name), slurp(b / name)) << name;
  }
  EXPECT_EQ(second_.out, first_.out);
}

}  // namespace
}  // namespace tolvane::testing
