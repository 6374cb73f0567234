/*
 * Tests read_scd_results when scd_results.arrow is present. The fixture writes a schema and
 * batches with write_arrow into the folder from TempDirTest, optionally damaging one batch, then
 * reads the folder. The cases cover values and nulls, the parsing of the JSON categories, missing
 * optional columns, columns whose kind is ignored, and files that give no result, for which only
 * columns of the wrong kind are described.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mirrock/src/matching_flow.hpp"
#include "tests/inputs/arrow_files.hpp"
#include "tests/inputs/temp_dir.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace mirrock {
namespace {

using aw::Type;

class ScdResultsArrow : public tolvane::testing::TempDirTest {
 protected:
  // faulty is -1 by default. The damaged-batch case passes 1 to damage the second of its two
  // batches.
  brindel::expected<std::vector<ScdResult>, UnusableInput> read(
      const aw::Schema& schema, const std::vector<aw::Batch>& batches, int faulty = -1) {
    tolvane::testing::write_arrow(dir_ / "scd_results.arrow", schema, batches, faulty);
    return read_scd_results(dir_);
  }
};

using Categories = std::map<std::string, bool>;

TEST_F(ScdResultsArrow, ReadsRecordsAndTheirCategories) {
  const aw::Schema schema = {{"person_id", Type::Utf8},
                             {"is_scd", Type::Bool},
                             {"first_scd_date", Type::Date32},
                             {"first_scd_chapter", Type::Utf8},
                             {"disease_categories_json", Type::Utf8}};
  // One input row with its expected categories. A null id drops the row, and a null flag is
  // expected to read as false.
  struct Row {
    std::optional<std::string> id;
    std::optional<bool> flag;
    std::optional<std::string> json;
    Categories categories;
  };
  // Only a flat object of booleans gives categories, and a repeated key keeps its last value. Row
  // "" shows that one non-boolean value empties the whole map. Rows "c" to "i" show that trailing
  // text, an empty or null value, an array, or broken text also give none.
  const std::vector<Row> rows = {
      {"a", true, R"({"sickle": true, "thal": false})", {{"sickle", true}, {"thal", false}}},
      {"b", std::nullopt, R"({"x": true, "x": false})", {{"x", false}}},
      {std::nullopt, true, "{}", {}},
      {"", false, R"({"n": 1, "x": true})", {}},
      {"c", true, R"({"x": true} extra)", {}},
      {"d", true, "", {}},
      {"e", true, "[true]", {}},
      {"f", true, "{broken", {}},
      {"g", true, std::nullopt, {}},
      // The JSON reader of every other input: read to the last byte, nested at most 128
      // levels deep.
      {"h", true, std::string("{\"x\": true}\0{", 13), {}},
      {"i", true, R"({"x": )" + std::string(128, '[') + std::string(128, ']') + "}", {}},
  };
  // The five columns are filled one row at a time, in the schema's order.
  aw::Batch batch(5);
  for (const Row& r : rows) {
    batch[0].texts.push_back(r.id);
    batch[1].bools.push_back(r.flag);
    // Only row "a" gets a date, 14000 days since the epoch, and a chapter.
    batch[2].ints.push_back(r.id == "a" ? std::optional<int64_t>(14000) : std::nullopt);
    batch[3].texts.push_back(r.id == "a" ? std::optional<std::string>("D57") : std::nullopt);
    batch[4].texts.push_back(r.json);
  }
  const auto results = read(schema, {batch});
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), rows.size() - 1);  // the null id is skipped
  size_t i = 0;
  // Results keep the input order without the skipped row, so i counts results separately from
  // rows.
  for (const Row& r : rows) {
    if (!r.id) continue;
    SCOPED_TRACE(*r.id);
    const ScdResult& got = (*results)[i++];
    EXPECT_EQ(got.person_id, *r.id);
    EXPECT_EQ(got.is_scd, r.flag.value_or(false));
    EXPECT_EQ(got.disease_categories, r.categories);
  }
  EXPECT_EQ((*results)[0].first_scd_date, brindel::Date::from_epoch_days(14000));
  EXPECT_EQ((*results)[0].first_scd_chapter, "D57");
  // Result 1 is row "b", which was given no date or chapter.
  EXPECT_FALSE((*results)[1].first_scd_date.has_value());
  EXPECT_FALSE((*results)[1].first_scd_chapter.has_value());
}

TEST_F(ScdResultsArrow, OptionalColumnsMayBeMissing) {
  // Schema order differs from the first test, and the date, chapter and categories columns are
  // absent.
  const auto results = read({{"is_scd", Type::Bool}, {"person_id", Type::Utf8}},
                            {{aw::bools({true}), aw::texts({"p"})}});
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 1u);
  EXPECT_TRUE((*results)[0].is_scd);
  EXPECT_TRUE((*results)[0].disease_categories.empty());
}

// No result depends on the chapter or the categories: of another kind they read as none.
TEST_F(ScdResultsArrow, ColumnsNothingDependsOnAreReadWhateverTheirKind) {
  // A categories column of large_utf8 and a chapter of utf8_view are read as empty. A date32 date
  // is still read.
  const auto results = read({{"disease_categories_json", Type::LargeUtf8},
                             {"person_id", Type::Utf8},
                             {"is_scd", Type::Bool},
                             {"first_scd_chapter", Type::Utf8View},
                             {"first_scd_date", Type::Date32}},
                            {{aw::texts({R"({"x": true})"}), aw::texts({"p"}), aw::bools({true}),
                              aw::texts({"D57"}), aw::ints({14000})}});
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 1u);
  EXPECT_TRUE((*results)[0].disease_categories.empty());
  EXPECT_FALSE((*results)[0].first_scd_chapter.has_value());
  EXPECT_EQ((*results)[0].first_scd_date, brindel::Date::from_epoch_days(14000));
}

// An unusable file gives nothing and no reason, but for columns of another kind, which it
// names all at once.
TEST_F(ScdResultsArrow, UnusableFilesGiveNothing) {
  const aw::Batch good = {aw::texts({"p"}), aw::bools({true})};
  struct Case {
    const char* name;
    aw::Schema schema;
    std::vector<aw::Batch> batches;
    int faulty;
    // The expected description, which stays empty when no column's kind is refused.
    std::string columns = {};  // the refused columns' description, if any
  };
  const std::vector<Case> cases = {
      {"is_scd as integers",
       {{"person_id", Type::Utf8}, {"is_scd", Type::Int32}},
       {{aw::texts({"p"}), aw::ints({1})}},
       -1,
       "column 1 (is_scd) is int32, expected bool"},
      {"no is_scd, and person_id as polars writes text",
       {{"person_id", Type::Utf8View}, {"scd", Type::Bool}},
       {good},
       -1},
      {"no is_scd", {{"person_id", Type::Utf8}, {"scd", Type::Bool}}, {good}, -1},
      {"no fields", {}, {}, -1},
      {"damaged batch", {{"person_id", Type::Utf8}, {"is_scd", Type::Bool}}, {good, good}, 1},
      {"a chapter that is not UTF-8",
       {{"person_id", Type::Utf8}, {"is_scd", Type::Bool}, {"first_scd_chapter", Type::Utf8}},
       {{aw::texts({"p"}), aw::bools({true}), aw::texts({"D57\xA0"})}},
       -1},
      {"first_scd_date as date64",
       {{"person_id", Type::Utf8}, {"is_scd", Type::Bool}, {"first_scd_date", Type::Date64}},
       {{aw::texts({"p"}), aw::bools({true}), aw::ints({0})}},
       -1,
       "column 2 (first_scd_date) is date64, expected date32"},
      {"person_id with 64-bit offsets, is_scd as strings",
       {{"person_id", Type::LargeUtf8}, {"is_scd", Type::Utf8}},
       {{aw::texts({"p"}), aw::texts({"true"})}},
       -1,
       "column 0 (person_id) is large_utf8, expected utf8; column 1 (is_scd) is utf8, expected "
       "bool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = read(c.schema, c.batches, c.faulty);
    ASSERT_FALSE(results.has_value());
    EXPECT_EQ(describe(results.error().columns), c.columns);
  }
}

}  // namespace
}  // namespace mirrock
