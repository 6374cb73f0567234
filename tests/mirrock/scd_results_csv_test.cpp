/*
 * Tests read_scd_results on a folder holding scd_results.csv, and in two tests an Arrow file as
 * well or no input file at all. The fixture writes the given text into a fresh per-test folder and
 * reads that folder. The tests expect columns to be found by header name, optional columns to be
 * allowed to be missing, and the whole file to be refused on any bad field or structural fault.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mirrock/src/matching_flow.hpp"

namespace mirrock {
namespace {

class ScdResultsCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named by process id and test name. It is removed before it is created, so
    // nothing left from an earlier run with the same id stays in it.
    dir_ = std::filesystem::temp_directory_path() /
           ("scd_results_csv_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call overwrites the file, so one test can read several texts in turn.
  brindel::expected<std::vector<ScdResult>, UnusableInput> read(const std::string& csv) {
    std::ofstream(dir_ / "scd_results.csv", std::ios::binary) << csv;
    return read_scd_results(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(ScdResultsCsv, ReadsFieldsByHeaderName) {
  // The header order is shuffled, and the unknown columns "extra" and "later" sit among the known
  // ones.
  const auto results = read(
      "first_scd_chapter,person_id,extra,is_scd,first_scd_date,disease_categories,later\n"
      "D57,p1,x,true,2010-02-28,\"{\"\"a\"\":true}\",true\n"
      ",,y,false,,,zzz\n");
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 2u);
  const ScdResult& a = (*results)[0];
  EXPECT_EQ(a.person_id, "p1");
  EXPECT_TRUE(a.is_scd);
  EXPECT_EQ(a.first_scd_date, brindel::Date::from_ymd(2010, 2, 28));
  EXPECT_EQ(a.first_scd_chapter, "D57");
  // The field holds a JSON object, yet no categories are expected from the CSV form.
  EXPECT_TRUE(a.disease_categories.empty());
  const ScdResult& b = (*results)[1];
  // The second row keeps its empty person_id as an empty string and reads the empty date and
  // chapter as absent.
  EXPECT_EQ(b.person_id, "");
  EXPECT_FALSE(b.is_scd);
  EXPECT_FALSE(b.first_scd_date.has_value());
  EXPECT_FALSE(b.first_scd_chapter.has_value());
}

TEST_F(ScdResultsCsv, OptionalColumnsMayBeMissingAndHeaderAloneGivesNoRecords) {
  auto results = read("person_id,is_scd,disease_categories\nq,true,\n");
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 1u);
  EXPECT_FALSE((*results)[0].first_scd_date.has_value());
  results = read("person_id,is_scd,disease_categories\n");
  ASSERT_TRUE(results.has_value());
  EXPECT_TRUE(results->empty());
}

TEST_F(ScdResultsCsv, RejectsTheWholeFile) {
  const std::string header = "person_id,is_scd,first_scd_date,disease_categories\n";
  // Each case has one defect, and any one of them refuses the file. In "capitalised flag" the
  // first row is valid, but "True" in the second row still leaves no result. In "wrong field
  // count" the row has 3 fields against 4 header fields.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"capitalised flag", header + "a,false,,\nb,True,,\n"},
      {"numeric flag", header + "a,1,,\n"},
      {"empty flag", header + "a,,,\n"},
      {"impossible date", header + "a,true,2019-02-30,\n"},
      {"date with time", header + "a,true,2019-02-03T00:00,\n"},
      {"no disease_categories column", "person_id,is_scd\na,true\n"},
      {"no is_scd column", "person_id,disease_categories\na,\n"},
      {"repeated column", "person_id,is_scd,is_scd,disease_categories\na,true,true,\n"},
      {"wrong field count", header + "a,true,\n"},
      {"invalid utf8", header + "\xC3\x28,true,,\n"},
      {"empty file", ""},
  };
  for (const auto& [name, csv] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read(csv).has_value());
  }
}

TEST_F(ScdResultsCsv, ArrowFormWinsEvenWhenBroken) {
  // The Arrow file is chosen over the valid CSV, and because it cannot be read, nothing is
  // returned.
  std::ofstream(dir_ / "scd_results.arrow") << "not arrow";
  EXPECT_FALSE(read("person_id,is_scd,disease_categories\na,true,\n").has_value());
}

TEST_F(ScdResultsCsv, NeitherFormGivesNothing) {
  // The folder is empty because no read call was made.
  EXPECT_FALSE(read_scd_results(dir_).has_value());
}

}  // namespace
}  // namespace mirrock
