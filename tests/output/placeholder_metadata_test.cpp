/*
 * Checks the four placeholder metadata rows built from a RunConfig: component order, monetary
 * status and formula text. Weights appear in the formula in plain shortest form: no exponent, no
 * trailing ".0", and special values spelled out.
 */
#include "tolvane/src/output/placeholder_metadata.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tolvane {
namespace {

// A default RunConfig puts weight 1 on the first term and 0 on the second of each count formula.
// The hospital drug row has no weights in its formula.
TEST(PlaceholderMetadata, DefaultWeights) {
  const auto rows = build_placeholder_metadata(RunConfig{});
  ASSERT_EQ(rows.size(), 4u);
  const char* expected[4][3] = {
      {"lpr", "placeholder_or_observed_if_available", "1*episodes + 0*contacts"},
      {"lmdb", "placeholder_or_observed_if_available", "1*dispenses + 0*packages"},
      {"primary_care", "placeholder", "1*contacts + 0*services"},
      {"hospital_drugs", "observed_adm_price", "adm_price"},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].component, expected[i][0]);
    EXPECT_EQ(rows[i].monetary_status, expected[i][1]);
    EXPECT_EQ(rows[i].formula, expected[i][2]);
  }
}

struct WeightCase {
  std::function<void(RunConfig&)> set;
  int row;
  const char* formula;
};

// Each case changes weights of one row only. The check then requires that row's formula to match
// the expected text and every other row to equal its default. Negative zero, NaN and negative
// infinity are written as they print, not dropped or replaced.
TEST(PlaceholderMetadata, WeightsWrittenInPlainShortestForm) {
  const WeightCase cases[] = {
      {[](RunConfig& c) { c.lpr_episode_weight = 2.5, c.lpr_contact_weight = 0.1; }, 0,
       "2.5*episodes + 0.1*contacts"},
      {[](RunConfig& c) { c.lpr_episode_weight = 7.0; }, 0, "7*episodes + 0*contacts"},
      {[](RunConfig& c) { c.primary_service_weight = 1e21; }, 2,
       "1*contacts + 1000000000000000000000*services"},
      {[](RunConfig& c) { c.primary_contact_weight = 1e-7; }, 2, "0.0000001*contacts + 0*services"},
      {[](RunConfig& c) { c.lmdb_package_weight = -0.0; }, 1, "1*dispenses + -0*packages"},
      {[](RunConfig& c) { c.lmdb_dispense_weight = std::nan(""); }, 1,
       "NaN*dispenses + 0*packages"},
      {[](RunConfig& c) { c.lmdb_dispense_weight = -std::numeric_limits<double>::infinity(); }, 1,
       "-inf*dispenses + 0*packages"},
  };
  // Built once so each case compares its untouched rows against the default formulas.
  const auto defaults = build_placeholder_metadata(RunConfig{});
  for (const WeightCase& c : cases) {
    RunConfig config;
    c.set(config);
    const auto rows = build_placeholder_metadata(config);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(rows[i].formula, i == c.row ? c.formula : defaults[i].formula) << c.formula;
    }
  }
}

}  // namespace
}  // namespace tolvane
