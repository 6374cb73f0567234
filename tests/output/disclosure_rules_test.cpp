/*
 * Table-driven checks of the disclosure rules: which column names are counts or identifiers, which
 * paths are table files, how a path's last name is reported, and when a numeric cell is masked
 * against a threshold. Each case pairs an input with its expected answer and streams the input
 * into the failure message, so a failing row names itself.
 */
#include "tolvane/src/output/disclosure_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tolvane {
namespace {

// Case is ignored, and words are taken whole at underscores. So "discount_count" is a count but
// "ndiscount" and "discount_rate" are not. A leading space or an empty name never matches.
TEST(DisclosureRules, CountColumns) {
  const std::pair<const char*, bool> cases[] = {
      {"persons", true},
      {"person_years", true},
      {"n_rows", true},
      {"total_cases", true},
      {"Dispenses_Total", true},
      {"N", true},
      {"n", true},
      {"discount_count", true},
      {"discounted_events", true},
      {"discount_rate", false},
      {"DISCOUNT_RATE", false},
      {"ndiscount", false},
      {"mean_cost_per_person", false},
      {"dispense_share", false},
      {"match_rate", false},
      {" n", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_count_column(name), expected) << name;
}

// Only a trailing "_id", in any case, on a longer name with no padding is an identifier. A bare
// "id" and the plural "person_ids" are refused.
TEST(DisclosureRules, IdentifierColumns) {
  const std::pair<const char*, bool> cases[] = {
      {"person_id", true},   {"PERSON_ID", true},   {"Cohabiting_Partner_Id", true},
      {"case_id", true},     {" person_id", false}, {"person_id ", false},
      {"person_ids", false}, {"id", false},         {"", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_identifier_column(name), expected) << name;
  }
}

// Only a ".csv" or ".json" ending, in any case, counts. A name that is only ".csv", a further
// extension after it, an empty extension and ".tsv" are all refused.
TEST(DisclosureRules, TableFiles) {
  const std::pair<const char*, bool> cases[] = {
      {"out/data.csv", true},
      {"out/data.CSV", true},
      {"x.Json", true},
      {"a.b.json", true},
      {"..csv", true},
      {".csv", false},
      {"x.json.bak", false},
      {"x.", false},
      {"csv", false},
      {"x.\xff"
       "csv",
       false},
      {"x.tsv", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_table_file(path), expected) << path;
}

// Trailing separators and a final "." step up to the folder name. Paths that leave no name, such
// as "..", "/" or empty, give "unknown".
TEST(DisclosureRules, FileNames) {
  EXPECT_EQ(file_name_or_unknown("out/data.CSV"), "data.CSV");
  EXPECT_EQ(file_name_or_unknown("out/\xc3\xa5r.csv"), "\xc3\xa5r.csv");
  EXPECT_EQ(file_name_or_unknown("out/a\xff\xe2\x82.csv"), "a\xef\xbf\xbd\xef\xbf\xbd.csv");
  EXPECT_EQ(file_name_or_unknown("out/"), "out");
  EXPECT_EQ(file_name_or_unknown("/tmp/out//"), "out");
  EXPECT_EQ(file_name_or_unknown("out/."), "out");
  for (const char* none : {"", ".", "..", "out/..", "/", "./"}) {
    EXPECT_EQ(file_name_or_unknown(none), "unknown") << none;
  }
}

// A cell is masked only when its trimmed text parses as a decimal number strictly between zero and
// the threshold. With a threshold of 5, "4.5" is masked, "5.0" is not, and zero, negative zero and
// negatives never are. Text such as "<5", "NaN", "inf" or hex is not read as a number.
TEST(DisclosureRules, MaskingRule) {
  const std::pair<const char*, bool> with_five[] = {
      {"4", true},
      {"4.5", true},
      {"1e0", true},
      {" 3 ", true},
      {"\xc2\xa0"
       "2\t",
       true},
      {"0.03", true},
      {"+1", true},
      {".5", true},
      {"5", false},
      {"5.0", false},
      {"0", false},
      {"-0.0", false},
      {"-1", false},
      {"<5", false},
      {"3 apples", false},
      {"", false},
      {"   ", false},
      {"NaN", false},
      {"inf", false},
      {"0x3", false},
  };
  for (const auto& [text, masked] : with_five) EXPECT_EQ(masks_cell(text, 5), masked) << text;
  // With threshold 0 no positive value lies below it, so nothing is masked. The mask text is "<"
  // followed by the threshold.
  EXPECT_FALSE(masks_cell("1", 0));
  EXPECT_FALSE(masks_cell("0.5", 0));
  EXPECT_TRUE(masks_cell("10", 11));
  EXPECT_EQ(masking_text(5), "<5");
  EXPECT_EQ(masking_text(0), "<0");
}

}  // namespace
}  // namespace tolvane
