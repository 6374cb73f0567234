// Generated pools checked against a brute-force reading of the matching rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quenby/src/role_transition/algorithm.hpp"
#include "subject_fixture.hpp"

namespace quenby {
namespace {

// Births fall within 400 days of 2010-01-01. Each subject gets a sex and a town, and about one in
// four gets an event 100 to 159 days after birth, which makes it a case.
std::vector<RoleTransitionSubject> generated_pool(uint32_t seed, size_t size) {
  std::mt19937 gen(seed);
  const brindel::Date start = fixture::date("2010-01-01");
  const char* sexes[] = {"F", "M"};
  const char* towns[] = {"x", "y", "z"};
  std::vector<RoleTransitionSubject> pool;
  for (size_t i = 0; i < size; ++i) {
    std::string id = "p";
    id += std::to_string(gen() % 100000);  // ids may repeat, as in real data
    const brindel::Date birth = *start.add_days(gen() % 400);
    RoleTransitionSubject s{MatchSubject(std::move(id), birth), std::nullopt};
    s.subject.attributes.set("sex", sexes[gen() % 2]);
    s.subject.attributes.set("town", towns[gen() % 3]);
    if (gen() % 4 == 0) s.event_date = birth.add_days(100 + gen() % 60);
    pool.push_back(std::move(s));
  }
  return pool;
}

// Reads the matching rules directly from the config and the pool, without any index or strata
// table.
struct Oracle {
  const std::vector<RoleTransitionSubject>& pool;
  const MatchingConfig& config;

  bool same_stratum(const MatchSubject& a, const MatchSubject& b) const {
    for (const std::string& column : config.strata_columns) {
      // Every generated subject has both sex and town, so both lookups find a value.
      if (*a.attributes.find(column) != *b.attributes.find(column)) return false;
    }
    return true;
  }

  // Subject k may control case c when k is unused, has a different id, is in the same stratum and
  // is born within the window. Its event must also be absent or strictly later than c's.
  bool may_control(size_t c, size_t k, const std::set<size_t>& used) const {
    const RoleTransitionSubject& x = pool[c];
    const RoleTransitionSubject& y = pool[k];
    const int64_t distance = std::abs(x.subject.birth_date.days_since(y.subject.birth_date));
    return !used.contains(k) && x.subject.id != y.subject.id &&
           same_stratum(x.subject, y.subject) && distance <= config.birth_date_window_days &&
           (!y.event_date || *y.event_date > *x.event_date);
  }
};

TEST(MatchingPropertyTest, EveryPairObeysTheRulesAndRatiosAreLargestThatFit) {
  const MatchingConfig config{{"sex", "town"}, std::nullopt, 1, 20, false};
  const RoleTransitionOptions options{{4, 3, 2}, 365, 1, true, false, 18};
  for (uint32_t pool_seed = 1; pool_seed <= 6; ++pool_seed) {
    SCOPED_TRACE(pool_seed);
    const auto pool = generated_pool(pool_seed, 500);
    const MatchResult result = match_with_role_transition(pool, config, options, pool_seed);
    // A second run with the same seed must give the same pairs, so the draws depend only on the
    // seed.
    EXPECT_EQ(result.pairs, match_with_role_transition(pool, config, options, pool_seed).pairs);

    // Cases in event-then-id order, each with the controls the rules leave it.
    std::vector<size_t> cases;
    for (size_t i = 0; i < pool.size(); ++i) {
      if (pool[i].event_date) cases.push_back(i);
    }
    // Cases are sorted by event date and then by id. The stable sort keeps pool order for subjects
    // that tie on both.
    std::stable_sort(cases.begin(), cases.end(), [&](size_t a, size_t b) {
      if (*pool[a].event_date != *pool[b].event_date) {
        return *pool[a].event_date < *pool[b].event_date;
      }
      return pool[a].subject.id < pool[b].subject.id;
    });
    const Oracle oracle{pool, config};
    std::set<size_t> used;
    size_t next_pair = 0;
    uint64_t matched = 0;
    for (const size_t c : cases) {
      std::vector<size_t> allowed;
      for (size_t k = 0; k < pool.size(); ++k) {
        if (oracle.may_control(c, k, used)) allowed.push_back(k);
      }
      // The expected count is the largest of 4, 3 and 2 that the allowed controls fill. With fewer
      // than 2 allowed, the case gets no pairs.
      uint64_t expected = 0;
      for (const uint64_t r : {4, 3, 2}) {
        if (r <= allowed.size()) {
          expected = r;
          break;
        }
      }
      // The result's pairs must come in this case order, each case's pairs together.
      for (uint64_t j = 0; j < expected; ++j, ++next_pair) {
        ASSERT_LT(next_pair, result.pairs.size());
        const MatchPair& pair = result.pairs[next_pair];
        ASSERT_EQ(pair.case_id, pool[c].subject.id);
        // Ids may repeat: the control is one of the allowed subjects with that id.
        const auto hit = std::find_if(allowed.begin(), allowed.end(), [&](size_t k) {
          return pool[k].subject.id == pair.control_id && !used.contains(k);
        });
        ASSERT_NE(hit, allowed.end()) << pair.case_id << " " << pair.control_id;
        used.insert(*hit);
      }
      matched += expected > 0;
    }
    EXPECT_EQ(next_pair, result.pairs.size());
    EXPECT_EQ(result.matched_cases, matched);
    // Without replacement, controls_used must equal the number of distinct subjects marked used.
    EXPECT_EQ(result.controls_used, used.size());
    // Each pool must yield enough matched cases for the checks to mean something.
    EXPECT_GT(matched, 10u);
  }
}

}  // namespace
}  // namespace quenby
