/*
 * Tests apply_cost_weights. Its single-entry form turns the raw counts and observed costs of a
 * PersonYearCost into component costs, a total cost, an event count and placeholder flags, using
 * the weights in a RunConfig. Its map form consumes a PersonYearCostMap and builds a
 * WeightedCostMap using a worker pool. The cases trace the sums under default and set weights,
 * including fused rounding and NaN.
 */
#include "tolvane/src/inputs/cost_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

// One expected outcome: the raw entry and config go in, and five weighted values and two
// placeholder flags come out.
struct WeightCase {
  const char* name;
  PersonYearCost raw;
  RunConfig config;
  double lpr_cost, lmdb_cost, primary_care_cost, total_cost, total_events;
  bool lpr_is_placeholder, lmdb_is_placeholder;
};

// Builds an entry with only the LPR fields set and every other field left at its default.
PersonYearCost lpr(double episodes, double contacts, double observed, uint64_t rows) {
  PersonYearCost c;
  c.lpr_episodes = episodes;
  c.lpr_contacts = contacts;
  c.lpr_observed_cost = observed;
  c.lpr_observed_rows = rows;
  return c;
}

TEST(ApplyCostWeights, ComputesComponentCostsAndTotals) {
  PersonYearCost lmdb_only;
  lmdb_only.lmdb_observed_cost = 42.5;
  lmdb_only.lmdb_observed_rows = 2;
  lmdb_only.lmdb_dispenses = 7.0;
  PersonYearCost primary;
  primary.primary_care_contacts = 1.0;
  primary.primary_care_services = 4.0;
  RunConfig service_weight;
  // With this weight, 1 contact and 4 services cost 1 + 4 × 2.5 = 11, which shows that primary
  // contacts weigh 1 by default.
  service_weight.primary_service_weight = 2.5;
  PersonYearCost hospital;
  hospital.hospital_drugs_dispenses = 2.0;
  hospital.hospital_drugs_cost = 80.0;
  PersonYearCost mixed = lpr(2.0, 9.0, 0.0, 0);
  mixed.lmdb_dispenses = 3.0;
  mixed.lmdb_packages = 11.0;
  mixed.primary_care_contacts = 5.0;
  mixed.hospital_drugs_dispenses = 1.0;
  mixed.hospital_drugs_cost = 10.0;
  RunConfig weighted;
  weighted.lpr_episode_weight = 100.0;
  weighted.lpr_contact_weight = 10.0;
  weighted.lmdb_dispense_weight = 2.0;
  // Under these weights mixed costs 100 × 2 + 10 × 9 = 290 for LPR and 2 × 3 + 0.5 × 11 = 11.5 for
  // LMDB, and 5 primary contacts cost 5. Hospital drugs add their 10 unweighted, for 316.5 in all.
  // Its 11 events are 2 episodes, 3 LMDB dispenses, 5 primary-care contacts and 1 hospital
  // dispense; the 9 LPR contacts and 11 packages add nothing to the count.
  weighted.lmdb_package_weight = 0.5;

  // Under default weights, 3 episodes and 5 contacts cost 3, so episodes weigh 1 and LPR contacts
  // 0. Any observed row replaces that estimate, even at cost 0, and clears the placeholder flag.
  const std::vector<WeightCase> cases = {
      {"lpr placeholder from episodes",
       lpr(3.0, 5.0, 0.0, 0),
       {},
       3.0,
       0.0,
       0.0,
       3.0,
       3.0,
       true,
       true},
      {"observed lpr cost wins",
       lpr(3.0, 5.0, 250.0, 1),
       {},
       250.0,
       0.0,
       0.0,
       250.0,
       3.0,
       false,
       true},
      {"observed cost of zero still wins",
       lpr(3.0, 5.0, 0.0, 1),
       {},
       0.0,
       0.0,
       0.0,
       0.0,
       3.0,
       false,
       true},
      {"lmdb observed only", lmdb_only, {}, 0.0, 42.5, 0.0, 42.5, 7.0, true, false},
      {"primary service weight", primary, service_weight, 0.0, 0.0, 11.0, 11.0, 1.0, true, true},
      {"hospital drugs unweighted", hospital, {}, 0.0, 0.0, 0.0, 80.0, 2.0, true, true},
      // Events count episodes and dispenses, never contacts or packages.
      {"all weights", mixed, weighted, 290.0, 11.5, 5.0, 316.5, 11.0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PersonYearCost cost = c.raw;
    apply_cost_weights(cost, c.config);
    EXPECT_EQ(cost.lpr_cost, c.lpr_cost);
    EXPECT_EQ(cost.lmdb_cost, c.lmdb_cost);
    EXPECT_EQ(cost.primary_care_cost, c.primary_care_cost);
    EXPECT_EQ(cost.total_cost, c.total_cost);
    EXPECT_EQ(cost.total_events, c.total_events);
    EXPECT_EQ(cost.lpr_is_placeholder, c.lpr_is_placeholder);
    EXPECT_EQ(cost.lmdb_is_placeholder, c.lmdb_is_placeholder);
    // In every case primary-care cost is flagged as a placeholder and hospital drugs are not.
    EXPECT_TRUE(cost.primary_care_is_placeholder);
    EXPECT_FALSE(cost.hospital_drugs_is_placeholder);
  }
}

TEST(ApplyCostWeights, FusesTheFirstProductWithTheSum) {
  // 0.1 * 3 + 0.3 rounds differently with and without fusing.
  PersonYearCost cost = lpr(3.0, 0.3, 0.0, 0);
  RunConfig config;
  config.lpr_episode_weight = 0.1;
  config.lpr_contact_weight = 1.0;
  apply_cost_weights(cost, config);
  // Confirms these inputs really round differently, so the next check can tell fused from unfused
  // arithmetic.
  ASSERT_NE(std::fma(0.1, 3.0, 0.3), 0.1 * 3.0 + 0.3);
  EXPECT_EQ(cost.lpr_cost, std::fma(0.1, 3.0, 0.3));
}

TEST(ApplyCostWeights, InfiniteCountTimesZeroWeightReachesTheTotal) {
  PersonYearCost cost = lpr(1.0, std::numeric_limits<double>::infinity(), 0.0, 0);
  apply_cost_weights(cost, RunConfig{});
  // Infinity times the default contact weight of 0 gives NaN. The zero weight does not skip the
  // term, and the NaN carries into the total.
  EXPECT_TRUE(std::isnan(cost.lpr_cost));
  EXPECT_TRUE(std::isnan(cost.total_cost));
}

// The weighted map keeps every key, in the loaded order, with the panel's fields of each
// entry weighted as on its own; the loaded map is left empty.
TEST(ApplyCostWeights, WeighsEveryMapEntryIntoTheWeightedMap) {
  struct Entry {
    const char* id;
    int32_t year;
    PersonYearCost raw;
  };
  PersonYearCost primary;
  primary.primary_care_contacts = 3.0;
  PersonYearCost observed = lpr(1.0, 0.0, 7.5, 1);
  observed.lmdb_volume = 6.0;
  observed.hospital_drugs_dispenses = 2.0;
  observed.hospital_drugs_cost = 11.0;
  const Entry entries[] = {
      {"b", 2011, primary}, {"a", 2010, lpr(2.0, 4.0, 0.0, 0)}, {"a", 2009, observed}};
  RunConfig config;
  config.lpr_contact_weight = 0.5;

  PersonYearCostMap map;
  // touch creates the entry for a key when needed and returns it for writing, so entries go in as
  // b 2011, a 2010, a 2009.
  for (const Entry& e : entries) map.touch(e.id, e.year) = e.raw;
  brindel::WorkerPool pool(3);
  const WeightedCostMap weighted = apply_cost_weights(std::move(map), config, pool);
  EXPECT_TRUE(map.empty());  // NOLINT(bugprone-use-after-move): documented as left empty
  std::vector<int32_t> entry_order;
  weighted.for_each([&](std::string_view, int32_t year, const WeightedPersonYearCost&) {
    entry_order.push_back(year);
  });
  // The weighted map keeps that insertion order even though three workers did the weighing.
  EXPECT_EQ(entry_order, (std::vector<int32_t>{2011, 2010, 2009}));
  // b has an entry only for 2011, so a lookup must match both id and year.
  EXPECT_EQ(weighted.find("b", 2010), nullptr);
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::string(e.id) + " " + std::to_string(e.year));
    PersonYearCost expected = e.raw;
    // The single-entry form with the same config gives the expected values, and the map form must
    // match it field by field.
    apply_cost_weights(expected, config);
    const WeightedPersonYearCost* got = weighted.find(e.id, e.year);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->lpr_episodes, expected.lpr_episodes);
    EXPECT_EQ(got->lpr_contacts, expected.lpr_contacts);
    EXPECT_EQ(got->lpr_cost, expected.lpr_cost);
    EXPECT_EQ(got->lmdb_dispenses, expected.lmdb_dispenses);
    EXPECT_EQ(got->lmdb_packages, expected.lmdb_packages);
    EXPECT_EQ(got->lmdb_volume, expected.lmdb_volume);
    EXPECT_EQ(got->lmdb_cost, expected.lmdb_cost);
    EXPECT_EQ(got->primary_care_contacts, expected.primary_care_contacts);
    EXPECT_EQ(got->primary_care_services, expected.primary_care_services);
    EXPECT_EQ(got->primary_care_cost, expected.primary_care_cost);
    EXPECT_EQ(got->hospital_drugs_dispenses, expected.hospital_drugs_dispenses);
    EXPECT_EQ(got->hospital_drugs_cost, expected.hospital_drugs_cost);
    EXPECT_EQ(got->total_cost, expected.total_cost);
    EXPECT_EQ(got->total_events, expected.total_events);
  }
  // a 2009 has an observed LPR row, so its cost is 7.5 regardless of its episode. a 2010 has none,
  // so its cost is 2 episodes + 4 contacts × 0.5 = 4.
  EXPECT_EQ(weighted.find("a", 2009)->lpr_cost, 7.5);
  EXPECT_EQ(weighted.find("a", 2010)->lpr_cost, 2.0 + 4.0 * 0.5);
}

}  // namespace
}  // namespace tolvane
