/*
 * Tests the disclosure check over an output folder: each CSV or JSON table is read, blocked when
 * it holds individual-level id columns, skipped when it is JSON that is not an array, and
 * otherwise copied into the safe-export folder with small counts replaced by "<5". The check
 * returns one report row per table, sorted by the bytes of the file names, and a failing step
 * returns an error whose variant names that step: Io, Csv or Json. Each fixture test writes tables
 * into a temporary out folder, runs check_folders and compares the rows and the copied bytes.
 * Other tests cover the report writer, byte-order marks, file names that are not valid text, deep
 * JSON nesting, FIFOs, a removed safe folder and when an earlier report is deleted.
 */
#include "tolvane/src/output/disclosure_control.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/inputs/temp_dir.hpp"
#include "tests/output/test_files.hpp"
#include "tolvane/src/output/placeholder_metadata.hpp"
#include "tolvane/src/output/table_writer.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// copied means the report row's output_file must equal the file name; otherwise it must be empty.
struct ExpectedRow {
  std::string file;
  std::string status;
  std::optional<std::string> blocked_reason;
  uint64_t masked_cells;
  bool copied;
};

void expect_rows(const std::vector<DisclosureReportRow>& rows,
                 const std::vector<ExpectedRow>& expected) {
  // ASSERT stops here on a count mismatch, so the loop never indexes past the shorter list.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].file);
    EXPECT_EQ(rows[i].file, expected[i].file);
    EXPECT_EQ(rows[i].status, expected[i].status);
    EXPECT_EQ(rows[i].blocked_reason, expected[i].blocked_reason);
    EXPECT_EQ(rows[i].masked_cells, expected[i].masked_cells);
    EXPECT_EQ(rows[i].output_file,
              expected[i].copied ? std::optional(expected[i].file) : std::nullopt);
  }
}

// The check over the two folders held open, the safe-export folder made first, as a run
// makes and holds them.
Result<std::vector<DisclosureReportRow>> check_folders(const fs::path& out, const fs::path& safe,
                                                       uint64_t min_cell) {
  fs::create_directories(safe);
  return disclosure_control(testing::open_folder(out), testing::open_folder(safe), min_cell);
}

// The safe folder lies inside out, so the check must not treat it, or any other directory, as a
// table.
class DisclosureControl : public ::testing::Test {
 protected:
  fs::path out() const { return dir_ / "out"; }
  fs::path safe() const { return dir_ / "out" / "safe" / "nested"; }
  void put(const std::string& name, const std::string& bytes) {
    fs::create_directories(out());
    write_file(out() / name, bytes);
  }
  std::string copy(const std::string& name) const { return read_file(safe() / name); }

  TempDir dir_;
};

TEST_F(DisclosureControl, CsvTablesAreBlockedMaskedAndCopiedAnew) {
  // Blocked for its three id columns, which the reason lists in header order.
  put("matched_pairs_from_r.csv", "pair_id,case_id,control_id\n1,2,3\n");
  // Person_ID matches in any letter case, and the reason keeps the spelling of the header.
  put("capital.csv", "x,Person_ID\n1,2\n");
  // With a leading space the header is not an id column, so the table is copied and its one
  // persons count masked.
  put("spaced.csv", "\" person_id\",persons\n7,2\n");
  // Masked: 4.5 and " 3 ", which is trimmed before it is read as a number; 5 and an existing "<5"
  // stay, as do the rate and the mean.
  put("counts.csv",
      "group,persons,discount_rate,mean_cost\r\n"
      "\"a,b\",4.5,0.03,1\r\n"
      "b,5,0.05,2\n"
      "c, 3 ,0,3\n"
      "d,<5,0.03,\"q\"\"\"\n");
  put("empty.csv", "");
  // The extension matches in any case, and 1e0 is read as 1 and masked.
  put("data.CSV", "events\n1e0\n");
  // A name that is only ".csv" is neither reported nor copied, like the .bak, the temporary file
  // and the directory.
  put(".csv", "persons\n1\n");
  put("x.json.bak", "not read");
  put(".tolvane-4242-0.tmp", "persons\n1\n");  // what a stopped run leaves: never a table
  fs::create_directories(out() / "folder.csv");

  const auto rows = check_folders(out(), safe(), 5);
  ASSERT_TRUE(rows) << render_error(rows.error());
  // Upper-case letters sort before lower-case ones by bytes.
  expect_rows(*rows, {
                         {"capital.csv", "blocked_individual_level", "Person_ID", 0, false},
                         {"counts.csv", "exported_masked", std::nullopt, 2, true},
                         {"data.CSV", "exported_masked", std::nullopt, 1, true},
                         {"empty.csv", "exported", std::nullopt, 0, true},
                         {"matched_pairs_from_r.csv", "blocked_individual_level",
                          "pair_id,case_id,control_id", 0, false},
                         {"spaced.csv", "exported_masked", std::nullopt, 1, true},
                     });
  // The copy ends every record with "\n" where the source had "\r\n", and keeps the quotes that
  // the comma and the doubled quote need.
  EXPECT_EQ(copy("counts.csv"),
            "group,persons,discount_rate,mean_cost\n"
            "\"a,b\",<5,0.03,1\n"
            "b,5,0.05,2\n"
            "c,<5,0,3\n"
            "d,<5,0.03,\"q\"\"\"\n");
  EXPECT_EQ(copy("data.CSV"), "events\n<5\n");
  // A table with no bytes is copied as one empty quoted field.
  EXPECT_EQ(copy("empty.csv"), "\"\"\n");
  EXPECT_EQ(copy("spaced.csv"), " person_id,persons\n7,<5\n");
  EXPECT_FALSE(fs::exists(safe() / "matched_pairs_from_r.csv"));
  EXPECT_FALSE(fs::exists(safe() / "capital.csv"));
  EXPECT_FALSE(fs::exists(safe() / ".csv"));
  EXPECT_FALSE(fs::exists(safe() / ".tolvane-4242-0.tmp"));
}

TEST_F(DisclosureControl, JsonTablesAreBlockedSkippedMaskedAndCopiedAnew) {
  // Id keys are gathered from every object in the array, and the reason lists them in byte order,
  // upper case first.
  put("pairs.json",
      R"([{"pair_id": 1, "control_id": 2}, 7, {"case_id": 3, "Person_ID": 4, "x": 1}])");
  // A top-level object, a number and a string are skipped as not tabular, even the string "[]".
  put("object.json", R"({"persons": 1})");
  put("number.json", "42");
  put("string.json", "\"[]\"  \n");
  put("empty.json", " [ ] ");
  put("scalars.json", "[1, \"a\", null]");
  // Masked in this table: n 3, events " 2 ", persons 1.50 and Records 4.0, four cells; n 7, 0, -2,
  // null, true, the nested values, the rate and 1e16 stay.
  put("counts.json", R"([
    {"n": 3, "label": "x", "events": " 2 ", "count": {"a": 1}, "rows": [1],
     "persons": 1.50, "discount_rate": 0.03, "deaths": true, "pairs": 1e16},
    {"n": 7, "persons": null, "total_cases": 0, "unmatched": -2, "Records": 4.0},
    5
  ])");

  const auto rows = check_folders(out(), safe(), 5);
  ASSERT_TRUE(rows) << render_error(rows.error());
  expect_rows(*rows, {
                         {"counts.json", "exported_masked", std::nullopt, 4, true},
                         {"empty.json", "exported", std::nullopt, 0, true},
                         {"number.json", "skipped_non_tabular", std::nullopt, 0, false},
                         {"object.json", "skipped_non_tabular", std::nullopt, 0, false},
                         {"pairs.json", "blocked_individual_level",
                          "Person_ID,case_id,control_id,pair_id", 0, false},
                         {"scalars.json", "exported", std::nullopt, 0, true},
                         {"string.json", "skipped_non_tabular", std::nullopt, 0, false},
                     });
  // The copy is written anew: keys in byte order, two-space indents, and 1e16 printed as 1e+16.
  EXPECT_EQ(copy("counts.json"), R"([
  {
    "count": {
      "a": 1
    },
    "deaths": true,
    "discount_rate": 0.03,
    "events": "<5",
    "label": "x",
    "n": "<5",
    "pairs": 1e+16,
    "persons": "<5",
    "rows": [
      1
    ]
  },
  {
    "Records": "<5",
    "n": 7,
    "persons": null,
    "total_cases": 0,
    "unmatched": -2
  },
  5
])");
  // Blank space around an empty array is dropped in the copy.
  EXPECT_EQ(copy("empty.json"), "[]");
  EXPECT_EQ(copy("scalars.json"), "[\n  1,\n  \"a\",\n  null\n]");
  for (const char* name : {"pairs.json", "object.json", "number.json", "string.json"}) {
    EXPECT_FALSE(fs::exists(safe() / name)) << name;
  }
}

// With a minimum cell of zero, neither 1 nor 0.5 is masked and the copy keeps the source bytes.
TEST_F(DisclosureControl, MinimumCellOfZeroMasksNothing) {
  put("a.csv", "persons\n1\n0.5\n");
  put("b.json", R"([{"persons": 1}])");
  const auto rows = check_folders(out(), safe(), 0);
  ASSERT_TRUE(rows);
  expect_rows(*rows, {{"a.csv", "exported", std::nullopt, 0, true},
                      {"b.json", "exported", std::nullopt, 0, true}});
  EXPECT_EQ(copy("a.csv"), "persons\n1\n0.5\n");
}

// A table written by the writers passes the check unchanged, and the report is written
// into both folders with identical bytes.
TEST_F(DisclosureControl, WriterOutputRoundTripsAndReportGoesToBothFolders) {
  fs::create_directories(safe());
  // The second name holds a newline and quotes, so the report writer has to quote it.
  const std::vector<DisclosureReportRow> earlier = {
      {"x.csv", "blocked_individual_level", "a_id,b,c", 0, std::nullopt},
      {"line\nbreak \"q\".csv", "exported", std::nullopt, 3, "y.csv"},
  };
  ASSERT_TRUE(
      write_disclosure_report(earlier, testing::open_folder(out()), testing::open_folder(safe())));
  EXPECT_EQ(read_file(out() / "disclosure_download_check.csv"),
            read_file(safe() / "disclosure_download_check.csv"));
  EXPECT_EQ(read_file(out() / "disclosure_download_check.json"),
            read_file(safe() / "disclosure_download_check.json"));

  RunConfig config;
  config.primary_service_weight = 3.0;
  ASSERT_TRUE(write_table_outputs(build_placeholder_metadata(config), out() / "meta.csv",
                                  out() / "meta.json"));

  // The report files and the writer's tables are then checked themselves: each passes with no cell
  // masked.
  const auto rows = check_folders(out(), safe(), 5);
  ASSERT_TRUE(rows);
  expect_rows(*rows, {{"disclosure_download_check.csv", "exported", std::nullopt, 0, true},
                      {"disclosure_download_check.json", "exported", std::nullopt, 0, true},
                      {"meta.csv", "exported", std::nullopt, 0, true},
                      {"meta.json", "exported", std::nullopt, 0, true}});
  // The CSV copies must keep the writer's bytes exactly.
  for (const char* name : {"disclosure_download_check.csv", "meta.csv"}) {
    EXPECT_EQ(copy(name), read_file(out() / name)) << name;
  }
}

TEST_F(DisclosureControl, CopyQuotesAByteOrderMarkOnlyWhereItOpensTheFile) {
  // Written unquoted, the mark opened the copy and the next reader dropped it as the file's;
  // anywhere else a mark is an ordinary character and needs no quotes.
  const std::string bom = "\xEF\xBB\xBF";
  // The header's first field is quoted with the mark inside; the mark before b and before 1 is
  // unquoted. The copy must give back the same bytes.
  const std::string table = "\"" + bom + "a\"," + bom + "b\n" + bom + "1,2\n";
  put("bom.csv", table);
  ASSERT_TRUE(check_folders(out(), safe(), 5).has_value());
  EXPECT_EQ(copy("bom.csv"), table);
}

TEST_F(DisclosureControl, CopiesKeepTheBytesOfTheirFilesNames) {
  // Both names read "t\uFFFD" as text: one shared copy lost the other table.
  put("t\xff.csv", "persons\n1\n");
  put("t\xfe.csv", "persons\n7\n");
  put("u\xff.json", "[]");
  const auto rows = check_folders(out(), safe(), 5);
  ASSERT_TRUE(rows);
  // Both report names show the same replacement character, yet the rows keep byte order: the \xfe
  // table with 7 comes before the \xff table with its masked 1.
  expect_rows(*rows, {
                         {"t\uFFFD.csv", "exported", std::nullopt, 0, true},
                         {"t\uFFFD.csv", "exported_masked", std::nullopt, 1, true},
                         {"u\uFFFD.json", "exported", std::nullopt, 0, true},
                     });
  EXPECT_EQ(copy("t\xff.csv"), "persons\n<5\n");
  EXPECT_EQ(copy("t\xfe.csv"), "persons\n7\n");
  EXPECT_EQ(copy("u\xff.json"), "[]");
  // Exactly three entries: each table got its own copy under its own bytes.
  EXPECT_EQ(std::distance(fs::directory_iterator(safe()), fs::directory_iterator()), 3);
}

TEST_F(DisclosureControl, FailuresGiveTheVariantOfTheirStep) {
  // Listed in the order of the error variant's alternatives, so each compares directly with
  // index().
  enum Variant { Io, Csv, Json };
  struct Case {
    const char* name;
    std::string bytes;
    bool copy_blocked;  // a folder in the way of the copy
    Variant variant;
  };
  // An empty JSON file is an error, though an empty CSV is exported; the NUL case is built with an
  // explicit length so the bytes after the NUL stay in the string.
  const Case cases[] = {
      {"bad.json", "[1, 2", false, Json},     {"trailing.json", "[] x", false, Json},
      {"empty.json", "", false, Json},        {"utf8.json", "[\"\xff\"]", false, Json},
      {"ragged.csv", "a,b\n1\n", false, Csv}, {"quote.csv", "a\n\"open\n", false, Csv},
      {"bytes.csv", "a\n\xff\n", false, Csv}, {"t.json", "[]", true, Io},
      {"t.csv", "a\n1\n", true, Csv},         {"nul.json", std::string("[]\0[1]", 6), false, Json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path out = dir / "out";
    const fs::path safe = dir / "safe";
    fs::create_directories(out);
    write_file(out / c.name, c.bytes);
    // A directory at the copy's path makes the write fail: for JSON as Io, for CSV wrapped in Csv.
    if (c.copy_blocked) fs::create_directories(safe / c.name);
    const auto rows = check_folders(out, safe, 5);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().index(), static_cast<std::size_t>(c.variant));
  }
}

TEST_F(DisclosureControl, JsonNestedDeeperThan128LevelsIsRefused) {
  // Each level of the indented copy repeats its indentation: 300,000 levels filled a disk.
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // Forty levels under a cell pass, and the copy parses to the same value as the source.
  put("cells.json", "[{\"n\": " + nested(40) + "}]");
  const auto rows = check_folders(out(), safe(), 5);
  ASSERT_TRUE(rows);
  expect_rows(*rows, {{"cells.json", "exported", std::nullopt, 0, true}});
  EXPECT_EQ(nlohmann::json::parse(copy("cells.json")),
            nlohmann::json::parse(read_file(out() / "cells.json")));

  put("deep.json", nested(300000));
  const auto deep = check_folders(out(), safe(), 5);
  ASSERT_FALSE(deep);
  // The 129th opening bracket, at column 129, is where the limit is reported.
  EXPECT_EQ(render_error(deep.error()),
            R"(Json(Error("nesting deeper than 128 levels", line: 1, column: 129)))");
  EXPECT_FALSE(fs::exists(safe() / "deep.json"));
}

TEST_F(DisclosureControl, CopiesOntoFifosAreRefusedWithoutWaiting) {
  const std::string refusal = R"(Io(Custom { kind: InvalidInput, error: "not a regular file" }))";
  const std::pair<const char*, std::string> cases[] = {
      {"t.csv", "Csv(" + refusal + ")"},
      {"t.json", refusal},
  };
  for (const auto& [name, rendered] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "safe");
    // Each source is a valid table, so the only fault is the FIFO at the copy path.
    write_file(dir / "out" / name, name == std::string("t.csv") ? "a\n1\n" : "[]");
    // A FIFO at the copy's path would block a plain open until some reader appeared; the check has
    // to refuse it as not a regular file.
    ASSERT_EQ(::mkfifo((dir / "safe" / name).c_str(), 0600), 0);
    const auto rows = check_folders(dir / "out", dir / "safe", 5);
    ASSERT_FALSE(rows);
    // The CSV refusal is wrapped in Csv(...); the JSON one is returned as the bare Io error.
    EXPECT_EQ(render_error(rows.error()), rendered);
  }
}

// The check writes only into the safe-export folder it was given: removed while the run
// goes on, it fails the copy and makes no new folder of that name.
TEST_F(DisclosureControl, ASafeExportFolderRemovedMidRunFailsTheCopy) {
  put("a.csv", "x\n1\n");
  fs::create_directories(safe());
  // The handle is taken before the folder and its parent are removed, so the check writes through
  // a handle to a folder that is gone.
  const brindel::OpenFolder held = testing::open_folder(safe());
  fs::remove_all(dir_ / "out" / "safe");
  const auto rows = disclosure_control(testing::open_folder(out()), held, 5);
  ASSERT_FALSE(rows);
  // The copy fails with NotFound, code 2, and the path is not made again.
  EXPECT_EQ(render_error(rows.error()),
            R"(Csv(Io(Os { code: 2, kind: NotFound, message: "No such file or directory" })))");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "safe"));
}

// The earlier report in the safe-export folder goes just before the first copy is written,
// and no sooner: a check that copies nothing, or fails before its first copy, leaves it.
TEST_F(DisclosureControl, EarlierSafeExportReportGoesJustBeforeTheFirstCopy) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> tables;
    bool passes;
    bool report_stays;
  };
  // Only the first case writes a copy; in the last, a.csv fails to read before b.csv is reached,
  // so the earlier report stays.
  const Case cases[] = {
      {"a table copied", {{"a.csv", "persons\n7\n"}}, true, false},
      {"only a blocked table", {{"pairs.csv", "person_id\n1\n"}}, true, true},
      {"a table that cannot be read first",
       {{"a.csv", "x\n\"open\n"}, {"b.csv", "n\n1\n"}},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing out also removes the safe folder inside it, so each case starts without the
    // previous case's tables and report.
    fs::remove_all(out());
    for (const auto& [name, bytes] : c.tables) put(name, bytes);
    fs::create_directories(safe());
    for (const char* name : {"disclosure_download_check.csv", "disclosure_download_check.json"}) {
      // The earlier report files hold only a placeholder; only whether they still exist is
      // checked.
      write_file(safe() / name, "earlier");
    }
    const auto rows = check_folders(out(), safe(), 5);
    // Whether the report stays is checked even when the check fails.
    EXPECT_EQ(rows.has_value(), c.passes);
    for (const char* name : {"disclosure_download_check.csv", "disclosure_download_check.json"}) {
      EXPECT_EQ(fs::exists(safe() / name), c.report_stays) << name;
    }
  }
}

}  // namespace
}  // namespace tolvane
