// The committed example folder holds every input with the columns and kinds the readers use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "mirrock/src/arrow_decode.hpp"

namespace mirrock {
namespace {

namespace fs = std::filesystem;
// The example folder is found two levels above the TOLVANE_TEST_DATA folder, under examples/input.
const fs::path kExamples = fs::path(TOLVANE_TEST_DATA) / ".." / ".." / "examples" / "input";

using Columns = std::vector<std::pair<std::string, ArrayKind>>;

TEST(ExampleInputs, ArrowFilesHaveTheColumnsTheReadersUse) {
  // One-letter aliases for the column kinds keep the table below compact.
  constexpr auto U = ArrayKind::Utf8;
  constexpr auto I = ArrayKind::Int32;
  constexpr auto L = ArrayKind::Int64;
  constexpr auto N = ArrayKind::UInt32;
  constexpr auto F = ArrayKind::Float64;
  constexpr auto B = ArrayKind::Bool;
  const std::vector<std::pair<std::string, Columns>> files = {
      {"cohort_base.arrow",
       {{"person_id", U},
        {"reference_date", I},
        {"sex", I},
        {"birth_date", I},
        {"municipality", U},
        {"region", U},
        {"family_id", U}}},
      {"scd_results.arrow",
       {{"person_id", U},
        {"is_scd", B},
        {"first_scd_date", I},
        {"first_scd_chapter", U},
        {"disease_categories_json", U}}},
      {"cohort_analysis.arrow",
       {{"person_id", U}, {"censor_date", I}, {"death_date", I}, {"emigration_date", I}}},
      {"lpr_cost_placeholder.arrow",
       {{"person_id", U}, {"year", I}, {"contact_count", L}, {"cost", F}}},
      {"lmdb_usage.arrow",
       {{"person_id", U}, {"year", I}, {"dispenses", N}, {"packages", F}, {"volume", F}}},
      {"lmdb_cost_placeholder.arrow", {{"person_id", U}, {"year", I}, {"cost", F}}},
      {"hospital_drugs_usage.arrow",
       {{"person_id", U}, {"year", I}, {"dispenses", N}, {"adm_price", F}}},
      {"lmdb_atc_level1.arrow",
       {{"person_id", U},
        {"year", I},
        {"atc_code", U},
        {"dispenses", N},
        {"packages", F},
        {"volume", F}}},
      {"hospital_drug_atc.arrow",
       {{"atc_code", U}, {"dispenses", N}, {"total_cost", F}, {"share_of_total", F}}},
      {"hospital_drug_products.arrow",
       {{"product_code", U},
        {"atc", U},
        {"name", U},
        {"dispenses", N},
        {"total_cost", F},
        {"share_of_total", F}}},
  };
  for (const auto& [name, columns] : files) {
    SCOPED_TRACE(name);
    // ASSERT_TRUE ends the whole test at the first file that fails to open, so later files go
    // unchecked.
    auto reader = open_arrow_file(kExamples / name);
    ASSERT_TRUE(reader);
    size_t rows = 0;
    // Every batch is checked against the full column list. The position comes from the reader, not
    // the batch, so it is the same for each batch.
    for (size_t b = 0; b < reader->batch_count(); ++b) {
      auto batch = reader->read_batch(b);
      ASSERT_TRUE(batch) << batch.error().message;
      rows += batch->num_rows();
      for (const auto& [column, kind] : columns) {
        const auto position = find_column(*reader, column);
        ASSERT_TRUE(position) << column;
        EXPECT_EQ(batch->column(*position).kind, kind) << column;
      }
    }
    // A file with no batches passes the column loop without checking anything, but it fails here.
    EXPECT_GT(rows, 0u);
  }
}

TEST(ExampleInputs, TextInputsHaveTheirHeaders) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"scd_results.csv", "person_id,is_scd,first_scd_date,first_scd_chapter,disease_categories"},
      {"primary_care_usage.csv", "person_id,year,contacts,services"},
      {"vnds_person_summary.csv", "person_id,last_emigration,last_event_date,last_event_type"},
      {"dod_deaths.csv", "person_id,death_date"},
  };
  for (const auto& [name, header] : files) {
    // getline drops the '\n' but not a '\r', so on a platform that does not translate line ends a
    // CRLF header would not match.
    std::ifstream in(kExamples / name);
    std::string first;
    ASSERT_TRUE(std::getline(in, first)) << name;
    // The match is exact, so the column order matters. The CSV form names disease_categories where
    // the Arrow form has disease_categories_json.
    EXPECT_EQ(first, header) << name;
  }
}

}  // namespace
}  // namespace mirrock
