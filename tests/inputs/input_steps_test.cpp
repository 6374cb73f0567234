/*
 * Tests the input steps against small files written into a temporary directory: joining the cohort
 * base with the SCD results, summing the person-year cost inputs into one map, and reading
 * follow-up end dates. Each test writes its inputs first and then calls one step. Failures are
 * checked through the alternative that the PipelineError variant holds.
 */
#include "tolvane/src/inputs/input_steps.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "tests/inputs/arrow_files.hpp"
#include "tests/inputs/temp_dir.hpp"
#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {
namespace {

using aw::Type;
// Fixture for the steps that need the worker pool handed to load_person_year_costs.
class InputSteps : public testing::TempDirTest {
 protected:
  brindel::WorkerPool pool_{2};
};

// Gives the MissingInput message, or a fixed text for any other alternative, so a wrong error kind
// fails as a string mismatch instead of a bad access.
std::string missing_input(const PipelineError& error) {
  const auto* missing = std::get_if<MissingInput>(&error);
  return missing == nullptr ? "<other error>" : missing->message;
}

class CohortInputs : public testing::TempDirTest {
 protected:
  void write_scd_results() {
    testing::write_arrow(dir_ / "scd_results.arrow",
                         {{"person_id", Type::Utf8}, {"is_scd", Type::Bool}},
                         {{aw::texts({"p"}), aw::bools({true})}});
  }
  void write_cohort_base() {
    // Person p appears twice, with reference dates 1 and 3, next to a single q.
    testing::write_arrow(dir_ / "cohort_base.arrow",
                         {{"person_id", Type::Utf8}, {"reference_date", Type::Date32}},
                         {{aw::texts({"p", "q", "p"}), aw::ints({1, 2, 3})}});
  }
  Result<std::vector<CohortPerson>> read() {
    return read_cohort_persons(dir_, dir_ / "cohort_base.arrow", dir_ / "scd_results.arrow");
  }
};

TEST_F(CohortInputs, JoinsTheTwoReaders) {
  write_cohort_base();
  write_scd_results();
  const auto persons = read();
  ASSERT_TRUE(persons.has_value());
  // Three base rows give two persons, so the repeated p is counted once; q has no SCD row and so
  // reads false.
  ASSERT_EQ(persons->size(), 2u);
  EXPECT_TRUE((*persons)[0].is_scd);
  EXPECT_FALSE((*persons)[1].is_scd);
}

TEST_F(CohortInputs, UnreadableCohortBaseNamesItsPath) {
  // CSV text under the .arrow name cannot be read as Arrow, and the error names the base path.
  write("cohort_base.arrow", "person_id,reference_date\n");
  write_scd_results();
  const auto persons = read();
  ASSERT_FALSE(persons.has_value());
  EXPECT_EQ(missing_input(persons.error()),
            "Missing cohort base in " + (dir_ / "cohort_base.arrow").string());
  const PipelineError& error = persons.error();
  EXPECT_EQ(render_error(error), "MissingInput(\"Missing cohort base in " +
                                     (dir_ / "cohort_base.arrow").string() + "\")");
}

TEST_F(CohortInputs, UnreadableScdResultsNameTheirPath) {
  write_cohort_base();
  // A directory stands where the SCD file should be; the CSV beside it is not read in its place,
  // so the error names the .arrow path.
  std::filesystem::create_directory(dir_ / "scd_results.arrow");
  write("scd_results.csv", "person_id,is_scd,disease_categories\np,true,\n");
  const auto persons = read();
  ASSERT_FALSE(persons.has_value());
  EXPECT_EQ(missing_input(persons.error()),
            "Missing scd results in " + (dir_ / "scd_results.arrow").string());
}

TEST_F(InputSteps, NoCostInputGivesNoPersonYearRows) {
  RunConfig config;
  config.input_dir = dir_;
  write("lmdb_cost_placeholder.csv", "person_id,year,cost\na,2010,1\n");  // not an input name
  const auto loaded = load_person_year_costs(config, pool_);
  ASSERT_FALSE(loaded.has_value());
  // This message is expected when no component input adds any row.
  EXPECT_EQ(missing_input(loaded.error()),
            "No component person-year rows found from LPR/LMDB/primary/hospital inputs");
}

TEST_F(InputSteps, CostInputsAddUpAndAreWeighted) {
  testing::write_arrow(dir_ / "lpr_cost_placeholder.arrow",
                       {{"person_id", Type::Utf8}, {"year", Type::Int32}},
                       {{aw::texts({"a", "a"}), aw::ints({2010, 2010})}});
  write("primary_care_usage.csv", "person_id,year,contacts\na,2010,3\nb,2011,1\n");
  testing::write_arrow(dir_ / "hospital_drugs_usage.arrow",
                       {{"person_id", Type::Utf8},
                        {"year", Type::Int32},
                        {"dispenses", Type::UInt32},
                        {"adm_price", Type::Float64}},
                       {{aw::texts({"a"}), aw::ints({2010}), aw::ints({1}), aw::floats({40.0})}});
  RunConfig config;
  config.input_dir = dir_;
  const auto map = load_person_year_costs(config, pool_);
  ASSERT_TRUE(map.has_value());
  // The entries are a/2010 and b/2011.
  ASSERT_EQ(map->size(), 2u);
  const WeightedPersonYearCost& a = *map->find("a", 2010);
  EXPECT_EQ(a.lpr_episodes, 2.0);
  EXPECT_EQ(a.primary_care_contacts, 3.0);
  // For a/2010 the expected cost is 2 LPR episodes + 3 contacts + 40 adm_price = 45, and the
  // expected events are 2 + 3 + 1 dispense = 6.
  EXPECT_EQ(a.total_cost, 2.0 + 3.0 + 40.0);
  EXPECT_EQ(a.total_events, 2.0 + 3.0 + 1.0);
}

TEST_F(InputSteps, FirstFailingLoaderEndsTheStep) {
  // Both files are broken, yet the ArrowError from the LMDB file is the one reported, not the
  // primary care file's missing-columns error.
  write("lmdb_usage.arrow", "not arrow");
  write("primary_care_usage.csv", "nothing,here\n");
  RunConfig config;
  config.input_dir = dir_;
  const auto loaded = load_person_year_costs(config, pool_);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(std::holds_alternative<ArrowError>(loaded.error()));
}

TEST_F(InputSteps, FollowUpResolvesCohortAnalysis) {
  testing::write_arrow(dir_ / "cohort_analysis.arrow",
                       {{"person_id", Type::Utf8}, {"censor_date", Type::Date32}},
                       {{aw::texts({"a"}), aw::ints({10})}});
  const auto map = load_follow_up_inputs(dir_);
  ASSERT_TRUE(map.has_value());
  // A censor_date of epoch day 10 becomes the person's end date.
  EXPECT_EQ(map->at("a").end_date, brindel::Date::from_epoch_days(10));
}

}  // namespace
}  // namespace tolvane
