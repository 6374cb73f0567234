/*
 * Tests read_cohort_base, which reads cohort_base.arrow from a folder into CohortBaseRow records.
 * The CohortBase fixture writes a schema and batches into its temporary folder through
 * write_arrow, then reads that folder, so each call replaces the previous file. The tests check
 * that columns are found by name, which rows are kept and in what order, and when the whole file
 * is refused. Some columns of an unexpected kind make the file unusable and are listed in the
 * error, while others only read as no value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mirrock/src/cohort_base_arrow.hpp"
#include "tests/inputs/arrow_files.hpp"
#include "tests/inputs/temp_dir.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"
#include "tools/arrow_writer/cohort_base_schema.hpp"

namespace mirrock {
namespace {

using aw::Type;
using brindel::Date;

class CohortBase : public tolvane::testing::TempDirTest {
 protected:
  // faulty defaults to -1; only the "damaged second batch" case passes another value, 1.
  brindel::expected<std::vector<CohortBaseRow>, UnusableInput> read(
      const aw::Schema& schema, const std::vector<aw::Batch>& batches, int faulty = -1) {
    tolvane::testing::write_arrow(dir_ / "cohort_base.arrow", schema, batches, faulty);
    return read_cohort_base(dir_);
  }
};

// Dereferences without checking, so callers pass only day counts inside the calendar.
Date day(int64_t days) {
  return *Date::from_epoch_days(days);
}

TEST_F(CohortBase, ReadsEveryFieldOfAFullRow) {
  const aw::Schema& schema = aw::cohort_base_schema();
  aw::Batch batch;
  // Each column holds its own position as value, so a field read from the wrong column shows.
  for (size_t i = 0; i < schema.size(); ++i) {
    if (schema[i].type == Type::Utf8) {
      batch.push_back(aw::texts({std::string("t") + std::to_string(i)}));
    } else {
      batch.push_back(aw::ints({static_cast<int64_t>(i)}));
    }
  }
  const auto rows = read(schema, {batch});
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  const CohortBaseRow& r = rows->front();
  EXPECT_EQ(r.person_id, "t0");
  EXPECT_EQ(r.reference_date, day(1));
  EXPECT_EQ(r.sex, 2);
  EXPECT_EQ(r.age, 3);
  EXPECT_EQ(r.birth_date, day(4));
  EXPECT_EQ(r.civil_status, "t5");
  EXPECT_EQ(r.municipality, "t6");
  EXPECT_EQ(r.region, "t7");
  EXPECT_EQ(r.household_size, 8);
  EXPECT_EQ(r.household_children, 9);
  EXPECT_EQ(r.family_size, 10);
  EXPECT_EQ(r.family_children, 11);
  EXPECT_EQ(r.household_type, 12);
  EXPECT_EQ(r.family_type, 13);
  EXPECT_EQ(r.family_id, "t14");
  EXPECT_EQ(r.fm_mark, 15);
  EXPECT_EQ(r.spouse_id, "t16");
  EXPECT_EQ(r.cohabiting_partner_id, "t17");
  EXPECT_EQ(r.mother_id, "t18");
  EXPECT_EQ(r.father_id, "t19");
  EXPECT_EQ(r.origin_country, 20);
  EXPECT_EQ(r.citizenship, 21);
  EXPECT_EQ(r.residence_from, day(22));
  EXPECT_EQ(r.civil_status_from, day(23));
  EXPECT_EQ(r.family_position, 24);
  EXPECT_EQ(r.cpr_check, "t25");
  EXPECT_EQ(r.cpr_type, "t26");
  EXPECT_EQ(r.version, 27);
}

TEST_F(CohortBase, KeepsFileOrderAndSkipsRowsWithoutKeys) {
  // Puts a Date32 column under "age", a Null-type column under "sex", two fields named
  // "municipality" and one named "Region".
  const aw::Schema schema = {{"person_id", Type::Utf8},    {"reference_date", Type::Date32},
                             {"sex", Type::Null},          {"age", Type::Date32},
                             {"municipality", Type::Utf8}, {"municipality", Type::Utf8},
                             {"Region", Type::Utf8}};
  // Tracing the rows: row 0 is kept; row 1 has a null person_id and row 2 a null reference_date,
  // so both are skipped; row 3 keeps the empty id with day -1; row 4 repeats "p". That leaves
  // three rows.
  const aw::Batch first = {aw::texts({"p", std::nullopt, "q", "", "p"}),
                           aw::ints({0, 1, std::nullopt, -1, 5}),
                           aw::nulls(5),
                           aw::ints({18262, 0, 0, std::nullopt, 0}),
                           aw::texts({"first", "x", "x", std::nullopt, ""}),
                           aw::texts({"second", "x", "x", "x", "x"}),
                           aw::texts({"r", "r", "r", "r", "r"})};
  // A zero-row batch adds nothing.
  const aw::Batch empty = {aw::texts({}), aw::ints({}),  aw::nulls(0), aw::ints({}),
                           aw::texts({}), aw::texts({}), aw::texts({})};
  const auto rows = read(schema, {first, empty});
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].person_id, "p");
  EXPECT_EQ((*rows)[0].reference_date, day(0));
  EXPECT_FALSE((*rows)[0].sex.has_value());     // a null-type column holds nulls
  EXPECT_EQ((*rows)[0].age, 18262);             // a Date32 column gives its day count
  EXPECT_EQ((*rows)[0].municipality, "first");  // the first of two same-named fields
  EXPECT_FALSE((*rows)[0].region.has_value());  // names match case-sensitively
  EXPECT_EQ((*rows)[1].person_id, "");
  EXPECT_EQ((*rows)[1].reference_date, day(-1));
  EXPECT_FALSE((*rows)[1].municipality.has_value());
  EXPECT_EQ((*rows)[2].person_id, "p");  // duplicates stay
  EXPECT_EQ((*rows)[2].municipality, "");
}

TEST_F(CohortBase, ReferenceDateOutsideTheCalendarSkipsTheRow) {
  // Both int32 extremes fall outside the calendar; those rows are dropped while the read still
  // succeeds, leaving only "ok".
  const auto rows = read({{"person_id", Type::Utf8}, {"reference_date", Type::Date32}},
                         {{aw::texts({"far", "near"}), aw::ints({2147483647, -2147483648})},
                          {aw::texts({"ok"}), aw::ints({0})}});
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].person_id, "ok");
}

TEST_F(CohortBase, SchemaWithoutBatchesGivesAnEmptyList) {
  // A file with no batches still succeeds, with no rows.
  const auto rows = read({{"person_id", Type::Utf8}, {"reference_date", Type::Date32}}, {});
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

// An unusable file gives nothing and no reason, but for columns of another kind, which it
// names all at once, in column order, the two it needs among them.
TEST_F(CohortBase, UnusableFilesGiveNothing) {
  const aw::Batch good = {aw::texts({"p"}), aw::ints({1})};
  struct Case {
    const char* name;
    aw::Schema schema;
    std::vector<aw::Batch> batches;
    int faulty;
    // Stays empty when the file fails for a reason other than refused columns.
    std::string columns = {};  // the refused columns' description, if any
  };
  // Against the next test: date64 is refused under reference_date but read as no value under
  // residence_from, and large_utf8 is refused under person_id but tolerated under region.
  const std::vector<Case> cases = {
      {"reference_date as Date64",
       {{"person_id", Type::Utf8}, {"reference_date", Type::Date64}},
       {good},
       -1,
       "column 1 (reference_date) is date64, expected date32"},
      {"person_id as polars writes text",
       {{"person_id", Type::Utf8View}, {"reference_date", Type::Date32}},
       {good},
       -1,
       "column 0 (person_id) is utf8_view, expected utf8"},
      {"person_id with 64-bit offsets and sex as int64",
       {{"person_id", Type::LargeUtf8}, {"reference_date", Type::Date32}, {"sex", Type::Int64}},
       {{aw::texts({"p"}), aw::ints({1}), aw::ints({1})}},
       -1,
       "column 0 (person_id) is large_utf8, expected utf8; column 2 (sex) is int64, expected "
       "int32"},
      {"no reference_date", {{"person_id", Type::Utf8}, {"birth_date", Type::Date32}}, {good}, -1},
      {"no reference_date, and sex as int64",
       {{"person_id", Type::Utf8}, {"sex", Type::Int64}},
       {good},
       -1},
      {"no fields", {}, {}, -1},
      {"damaged second batch",
       {{"person_id", Type::Utf8}, {"reference_date", Type::Date32}},
       {good, good},
       1},
      {"a person id that is not UTF-8 in the second batch",
       {{"person_id", Type::Utf8}, {"reference_date", Type::Date32}},
       {good, {aw::texts({"p\xFF"}), aw::ints({1})}},
       -1},
      {"birth_date as a zoned timestamp",
       {{"birth_date", Type::TimestampUtc},
        {"person_id", Type::Utf8},
        {"reference_date", Type::Date32}},
       {{aw::ints({1}), aw::texts({"p"}), aw::ints({1})}},
       -1,
       "column 0 (birth_date) is timestamp[us, tz=UTC], expected date32"},
      {"municipality of another kind",
       {{"person_id", Type::Utf8},
        {"reference_date", Type::Date32},
        {"municipality", Type::DictionaryUtf8}},
       {{aw::texts({"p"}), aw::ints({1}), aw::texts({"m"})}},
       -1,
       "column 2 (municipality) is dictionary<utf8>, expected utf8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = read(c.schema, c.batches, c.faulty);
    ASSERT_FALSE(rows.has_value());
    // Multiple refusals are joined with "; " in column order; a missing reference_date gives an
    // empty list even when sex also has the wrong kind.
    EXPECT_EQ(describe(rows.error().columns), c.columns);
  }
}

// The columns no result depends on are read whatever kind a writer gave them: pandas' and
// polars' defaults (int64 integers, utf8_view text) read as no value, and the rest of the row
// as usual.
TEST_F(CohortBase, ColumnsNothingDependsOnAreReadWhateverTheirKind) {
  // Each column checked below is given a kind it is not read with, such as age as int64 and
  // residence_from as date64, while sex and municipality keep kinds that are read.
  const aw::Schema schema = {{"person_id", Type::Utf8},   {"reference_date", Type::Date32},
                             {"age", Type::Int64},        {"civil_status", Type::Utf8View},
                             {"region", Type::LargeUtf8}, {"household_size", Type::Int64},
                             {"version", Type::UInt64},   {"residence_from", Type::Date64},
                             {"family_id", Type::Int64},  {"sex", Type::Int32},
                             {"municipality", Type::Utf8}};
  const aw::Batch batch = {aw::texts({"p", "q"}), aw::ints({1, 2}),
                           aw::ints({40, 41}),    aw::texts({"married since long ago", "x"}),
                           aw::texts({"r", "r"}), aw::ints({3, 4}),
                           aw::ints({1, 1}),      aw::ints({5, 6}),
                           aw::ints({7, 8}),      aw::ints({1, 2}),
                           aw::texts({"m", "n"})};
  // The batch is written twice, giving four rows; row 3 is the second copy's "q", with reference
  // day 2.
  const auto rows = read(schema, {batch, batch});
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 4u);
  for (const CohortBaseRow& r : *rows) {
    EXPECT_FALSE(r.age || r.civil_status || r.region || r.household_size || r.version ||
                 r.residence_from || r.family_id);
  }
  EXPECT_EQ((*rows)[3].person_id, "q");
  EXPECT_EQ((*rows)[3].reference_date, day(2));
  EXPECT_EQ((*rows)[3].sex, 2);
  EXPECT_EQ((*rows)[3].municipality, "n");
}

TEST_F(CohortBase, MissingTextOrFolderGivesNothing) {
  // No file at all.
  EXPECT_FALSE(read_cohort_base(dir_).has_value());
  // A folder where the file should be.
  std::filesystem::create_directory(dir_ / "cohort_base.arrow");
  EXPECT_FALSE(read_cohort_base(dir_).has_value());
  // The folder must go before a file can take its name.
  std::filesystem::remove(dir_ / "cohort_base.arrow");
  // The temporary stream closes at the end of the statement, so the CSV header is on disk before
  // the read refuses it.
  std::ofstream(dir_ / "cohort_base.arrow") << "person_id,reference_date\n";
  EXPECT_FALSE(read_cohort_base(dir_).has_value());
}

}  // namespace
}  // namespace mirrock
