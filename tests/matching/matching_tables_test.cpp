/*
 * Checks that write_matching_tables turns a MatchingFlowOutput into three CSV tables (pairs,
 * outcome QC and balance), each with a JSON twin, inside an opened folder. The CSV bytes are
 * compared exactly. A folder that is removed after opening makes the write fail with an IoError.
 * Each test gets a fresh directory named after the test, so no case sees another's files.
 */
#include "tolvane/src/matching/matching_tables.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/inputs/temp_dir.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so CSV line endings are compared byte for byte.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class MatchingTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("matching_tables_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears anything left by an earlier run of the same test before recreating the directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(MatchingTablesTest, WritesTheThreeTablesAsCsvAndJson) {
  MatchingFlowOutput output;
  output.pairs = {{"P1-001", "P1", "N1"}};
  output.qc_rows = {{"all", 2, 1, 1, 0.5}};
  output.balance_rows = {{"sex", "categorical_max_abs_diff", 0.25, 0.0}};
  ASSERT_TRUE(write_matching_tables(testing::open_folder(dir_), output));
  EXPECT_EQ(read_text(dir_ / "matched_pairs_from_r.csv"),
            "pair_id,case_id,control_id\nP1-001,P1,N1\n");
  EXPECT_EQ(read_text(dir_ / "matching_outcome_qc_from_r.csv"),
            "strata_key,total_cases,matched_cases,unmatched_cases,match_rate\nall,2,1,1,0.5\n");
  // Doubles are written as given: 0.25 stays 0.25 and 0.0 keeps its decimal point.
  EXPECT_EQ(read_text(dir_ / "matching_balance_from_r.csv"),
            "covariate,type,smd_before,smd_after\nsex,categorical_max_abs_diff,0.25,0.0\n");
  for (const char* stem :
       {"matched_pairs_from_r", "matching_outcome_qc_from_r", "matching_balance_from_r"}) {
    // Only the first character is checked: each JSON file must be an array.
    EXPECT_EQ(read_text(dir_ / (std::string(stem) + ".json")).front(), '[') << stem;
  }
}

TEST_F(MatchingTablesTest, EmptyPairListGivesEmptyFiles) {
  // With no rows the pairs CSV has not even a header line, while its JSON is an empty array.
  ASSERT_TRUE(write_matching_tables(testing::open_folder(dir_), MatchingFlowOutput{}));
  EXPECT_EQ(read_text(dir_ / "matched_pairs_from_r.csv"), "");
  EXPECT_EQ(read_text(dir_ / "matched_pairs_from_r.json"), "[]");
}

TEST_F(MatchingTablesTest, UnwritablePairsFileIsAnIoError) {
  // The folder is opened while it exists and then deleted, so the first file written into it
  // cannot be created.
  fs::create_directory(dir_ / "gone");
  const brindel::OpenFolder gone = testing::open_folder(dir_ / "gone");
  fs::remove(dir_ / "gone");
  const auto result = write_matching_tables(gone, MatchingFlowOutput{});
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<brindel::IoError>(result.error()));
}

}  // namespace
}  // namespace tolvane
