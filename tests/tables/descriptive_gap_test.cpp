/*
 * Tests the gap tables that set SCD against non-SCD values. build_gap_by_scd reads annual rows
 * made by a small helper and build_component_gap_by_scd reads component rows. Each yields the
 * difference and ratio per cohort and year, with a later input row replacing an earlier one of the
 * same key.
 */
#include "tolvane/src/tables/descriptive_gap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace tolvane {
namespace {

// Fills only the cohort, year, group and the three cost fields the gap table reads.
DescriptiveAnnualRow annual(std::string cohort, int32_t year, std::string group, double total,
                            double mean, double mean_per_person) {
  DescriptiveAnnualRow r;
  r.cohort_type = std::move(cohort);
  r.year = year;
  r.group = std::move(group);
  r.total_cost = total;
  r.mean_cost = mean;
  r.mean_cost_per_person = mean_per_person;
  return r;
}

using GapMeasures = std::tuple<std::string, int32_t, std::string, double, double, double, double>;

TEST(GapBySCD, ThreeMetricsPerCohortYearWithBothSides) {
  const std::vector<DescriptiveAnnualRow> rows = {
      annual("matched", 2010, "scd", 9.0, 9.0, 9.0),
      annual("matched", 2010, "non_scd", 1.0, 0.0, -0.0),
      annual("full", 2011, "scd", 120.0, 12.0, 6.0),
      annual("full", 2011, "non_scd", 40.0, 4.0, 8.0),
      annual("full", -1, "scd", 1.0, 1.0, 1.0),
      annual("full", -1, "non_scd", 0.5, 0.5, 0.5),
      annual("full", 2012, "scd", 5.0, 5.0, 5.0),       // no non-SCD side
      annual("full", 2013, "non_scd", 5.0, 5.0, 5.0),   // no SCD side
      annual("full", 2013, "other", 5.0, 5.0, 5.0),     // not a group
      annual("full", 2011, "non_scd", 40.0, 4.0, 0.0),  // replaces the earlier row
  };
  std::vector<GapMeasures> got;
  for (const auto& r : build_gap_by_scd(rows)) {
    got.emplace_back(r.cohort_type, r.year, r.metric, r.scd_value, r.non_scd_value, r.diff,
                     r.ratio);
  }
  // Cohorts and years come in key order, -1 before 2011, with three metrics each. Diff is scd
  // minus non_scd and ratio is scd over non_scd, e.g. 120 / 40 = 3, but a zero denominator (0.0 or
  // -0.0) gives ratio 0. Years lacking either side, and the group "other", give no rows.
  const std::vector<GapMeasures> want = {
      {"full", -1, "total_cost", 1.0, 0.5, 0.5, 2.0},
      {"full", -1, "mean_cost_per_person_year", 1.0, 0.5, 0.5, 2.0},
      {"full", -1, "mean_cost_per_person", 1.0, 0.5, 0.5, 2.0},
      {"full", 2011, "total_cost", 120.0, 40.0, 80.0, 3.0},
      {"full", 2011, "mean_cost_per_person_year", 12.0, 4.0, 8.0, 3.0},
      {"full", 2011, "mean_cost_per_person", 6.0, 0.0, 6.0, 0.0},
      {"matched", 2010, "total_cost", 9.0, 1.0, 8.0, 9.0},
      {"matched", 2010, "mean_cost_per_person_year", 9.0, 0.0, 9.0, 0.0},
      {"matched", 2010, "mean_cost_per_person", 9.0, -0.0, 9.0, 0.0},
  };
  EXPECT_EQ(got, want);
}

TEST(GapBySCD, NaNDenominatorGivesNaNRatio) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto rows = build_gap_by_scd(
      {annual("full", 2010, "scd", 1.0, 1.0, 1.0), annual("full", 2010, "non_scd", nan, 1.0, 1.0)});
  ASSERT_EQ(rows.size(), 3u);
  // NaN is not caught by the zero test, so dividing by it yields NaN; the next metric, 1 / 1, is
  // unaffected.
  EXPECT_TRUE(std::isnan(rows[0].ratio));
  EXPECT_EQ(rows[1].ratio, 1.0);
}

// Fills only the key fields and the total that the component gap reads.
DescriptiveComponentRow component(std::string cohort, int32_t year, std::string group,
                                  std::string name, double total) {
  DescriptiveComponentRow r;
  r.cohort_type = std::move(cohort);
  r.year = year;
  r.group = std::move(group);
  r.component = std::move(name);
  r.total_cost = total;
  return r;
}

TEST(ComponentGapBySCD, ComponentsInByteOrderAndMissingNonScdCountsAsZero) {
  std::vector<DescriptiveComponentRow> rows;
  for (const char* name : {"lpr", "lmdb", "primary_care", "hospital_drugs"}) {
    rows.push_back(component("matched", 2010, "non_scd", name, 40.0));
    rows.push_back(component("matched", 2010, "scd", name, 120.0));
    rows.push_back(component("full", 2011, "scd", name, 7.0));      // no non-SCD side
    rows.push_back(component("full", 2012, "non_scd", name, 7.0));  // no SCD side
  }
  rows.push_back(component("matched", 2010, "non_scd", "lpr", 0.0));  // replaces 40.0
  std::vector<GapMeasures> got;
  for (const auto& r : build_component_gap_by_scd(rows)) {
    got.emplace_back(r.cohort_type, r.year, r.component, r.scd_total, r.non_scd_total, r.diff,
                     r.ratio);
  }
  // Components come in byte order, hospital_drugs to primary_care. A missing non-SCD side counts
  // as zero, so full 2011 keeps diff 7 and ratio 0, while full 2012, with no SCD side, is left
  // out. The replaced matched lpr gives diff 120 and ratio 0.
  const std::vector<GapMeasures> want = {
      {"full", 2011, "hospital_drugs", 7.0, 0.0, 7.0, 0.0},
      {"full", 2011, "lmdb", 7.0, 0.0, 7.0, 0.0},
      {"full", 2011, "lpr", 7.0, 0.0, 7.0, 0.0},
      {"full", 2011, "primary_care", 7.0, 0.0, 7.0, 0.0},
      {"matched", 2010, "hospital_drugs", 120.0, 40.0, 80.0, 3.0},
      {"matched", 2010, "lmdb", 120.0, 40.0, 80.0, 3.0},
      {"matched", 2010, "lpr", 120.0, 0.0, 120.0, 0.0},
      {"matched", 2010, "primary_care", 120.0, 40.0, 80.0, 3.0},
  };
  EXPECT_EQ(got, want);
}

TEST(GapTables, EmptyInputsGiveNoRows) {
  EXPECT_TRUE(build_gap_by_scd({}).empty());
  EXPECT_TRUE(build_component_gap_by_scd({}).empty());
}

}  // namespace
}  // namespace tolvane
