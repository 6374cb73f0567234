/*
 * Lists the tables a pipeline run should leave, each as a file stem with its column names, plus
 * helpers to check a run against them. file_names turns a table list into sorted .csv and .json
 * names, which can be compared with a sorted folder listing. with joins table lists.
 * example_inputs finds the sample input folder from the test data path, and read_csv reads a
 * written table back whole or not at all.
 */
#pragma once
// What a run leaves in its folders: the table stems with their columns, the example input
// folder, and reading the CSV tables back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mirrock/src/csv/csv_reader.hpp"

namespace tolvane::testing {

namespace fs = std::filesystem;

// One output table: stem names both its .csv and .json file in file_names, and columns holds its
// column names in order.
struct TableColumns {
  std::string stem;
  std::vector<std::string> columns;
};

// Shared by the annual, follow-up and proxy tables in kAlwaysWritten, and the base of the by-sex
// table's columns.
inline const std::vector<std::string> kAnnualColumns = {"cohort_type",
                                                        "year",
                                                        "group",
                                                        "persons",
                                                        "person_years",
                                                        "total_cost",
                                                        "mean_cost",
                                                        "mean_cost_per_person",
                                                        "median_cost",
                                                        "share_of_total",
                                                        "mean_cost_ci_low",
                                                        "mean_cost_ci_high",
                                                        "mean_cost_per_person_ci_low",
                                                        "mean_cost_per_person_ci_high"};

// Shared by the three two-part model tables.
inline const std::vector<std::string> kModelColumns = {
    "endpoint",   "component",          "discount_rate", "model",  "n_rows",
    "n_positive", "adjusted_mean_diff", "ci_low",        "ci_high"};

inline const std::vector<std::string> kAtcSummaryColumns = {
    "year", "group", "atc_code", "dispenses", "packages", "volume", "dispense_share"};

// Written by every run that gets past the year window, in this order.
inline const std::vector<TableColumns> kAlwaysWritten = {
    {"descriptive_annual_by_scd", kAnnualColumns},
    {"descriptive_component_by_scd",
     {"cohort_type", "year", "group", "component", "total_cost", "share_of_group", "mean_cost"}},
    {"descriptive_ageband_by_scd",
     {"cohort_type", "year", "group", "age_band", "person_years", "total_cost", "mean_cost"}},
    {"descriptive_gap_by_scd",
     {"cohort_type", "year", "metric", "scd_value", "non_scd_value", "diff", "ratio"}},
    {"descriptive_annual_sex_by_scd",
     [] {
       // A lambda called in place builds the by-sex list from a copy, leaving kAnnualColumns
       // unchanged.
       std::vector<std::string> c = kAnnualColumns;
       // Index 3 puts sex right after cohort_type, year and group: cohort_type, year, group, sex,
       // persons and so on, 15 names in all.
       c.insert(c.begin() + 3, "sex");
       return c;
     }()},
    {"descriptive_component_gap_by_scd",
     {"cohort_type", "year", "component", "scd_total", "non_scd_total", "diff", "ratio"}},
    {"descriptive_followup_annual_by_scd", kAnnualColumns},
    {"descriptive_proxy_annual_by_scd", kAnnualColumns},
    {"matched_pairs_from_r", {"pair_id", "case_id", "control_id"}},
    {"matching_outcome_qc_from_r",
     {"strata_key", "total_cases", "matched_cases", "unmatched_cases", "match_rate"}},
    {"matching_balance_from_r", {"covariate", "type", "smd_before", "smd_after"}},
    {"protocol_primary_outcomes",
     {"endpoint", "discount_rate", "scd_value", "non_scd_value", "diff", "ratio"}},
    {"protocol_two_part_annual_models", kModelColumns},
    {"protocol_two_part_cumulative_models", kModelColumns},
    {"protocol_two_part_component_models", kModelColumns},
    {"protocol_robustness_results", {"analysis", "metric", "value"}},
    {"protocol_expanded_age_0_17_results", {"dx_age_band", "scd", "non_scd", "diff", "ratio"}},
    {"protocol_cost_placeholder_metadata", {"component", "monetary_status", "formula"}},
};

// The drug-usage tables, each under its own condition.
inline const TableColumns kProductsTable = {
    "descriptive_hospital_drug_products",
    {"product_code", "atc", "name", "dispenses", "total_cost", "share_of_total"}};
inline const TableColumns kHospitalAtcTable = {
    "descriptive_hospital_drug_atc", {"atc_code", "dispenses", "total_cost", "share_of_total"}};
inline const TableColumns kAtcByScdTable = {"descriptive_lmdb_atc_level1_by_scd",
                                            kAtcSummaryColumns};
inline const TableColumns kAtcTopTable = {"descriptive_lmdb_atc_level1_top_latest_year",
                                          kAtcSummaryColumns};

inline const TableColumns kReportTable = {
    "disclosure_download_check",
    {"file", "status", "blocked_reason", "masked_cells", "output_file"}};

// A report file rather than a table, so it has no columns; its name can go to file_names as an
// extra entry.
inline constexpr const char* kSummaryFile = "protocol_analysis_summary.md";

// "stem.csv" and "stem.json" of every table, sorted, plus any extra names.
inline std::vector<std::string> file_names(const std::vector<TableColumns>& tables,
                                           std::vector<std::string> extra = {}) {
  // extra is taken by value, so the caller's list is untouched; each table adds two names.
  for (const TableColumns& t : tables) {
    extra.push_back(t.stem + ".csv");
    extra.push_back(t.stem + ".json");
  }
  // The whole list is sorted, extras included: table a with extra z.md gives a.csv, a.json, z.md.
  // Repeats are kept, so a stem listed twice yields each name twice.
  std::sort(extra.begin(), extra.end());
  return extra;
}

inline std::vector<TableColumns> with(std::vector<TableColumns> tables,
                                      const std::vector<TableColumns>& more) {
  // Appends in order and keeps repeats.
  tables.insert(tables.end(), more.begin(), more.end());
  return tables;
}

inline fs::path example_inputs() {
  // Two folders up from the test data path, then down: with TOLVANE_TEST_DATA as /src/tests/data
  // this gives /src/examples/input.
  return fs::path(TOLVANE_TEST_DATA).parent_path().parent_path() / "examples" / "input";
}

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  // Position of a column; the column count when it is not there.
  size_t column(const std::string& name) const {
    return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  }
};

// The whole file through the strict reader; nothing when it does not parse.
inline std::optional<CsvTable> read_csv(const fs::path& path) {
  // A failure to open, to read the header or to read any later record yields nullopt, not the rows
  // read so far.
  auto reader = mirrock::CsvReader::open(path);
  if (!reader) return std::nullopt;
  auto header = reader->header();
  if (!header) return std::nullopt;
  // The header's fields become strings; rows start empty.
  CsvTable table{(*header)->to_strings(), {}};
  mirrock::CsvRecord record;
  while (true) {
    // next fills the reused record; a false result is an error, and a true one holding false marks
    // the end of the file.
    auto more = reader->next(record);
    if (!more) return std::nullopt;
    if (!*more) break;
    // The row is kept as its own strings, so refilling record on the next pass leaves it as it
    // was.
    table.rows.push_back(record.to_strings());
  }
  return table;
}

}  // namespace tolvane::testing
