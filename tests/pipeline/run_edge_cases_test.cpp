// Whole runs on altered copies of the example inputs: where a run stops, with which failure
// line, and which files it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mirrock/src/json_document.hpp"
#include "tests/pipeline/run_outputs.hpp"
#include "tests/pipeline/tool_process.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace tolvane::testing {
namespace {

namespace aw = arrow_writer;

const std::vector<std::string> kArgs = {"--input-dir",       "in",   "--output-dir",     "out",
                                        "--safe-export-dir", "safe", "--bootstrap-iter", "20"};

// Copies the base arguments and appends `extra`, so a repeated flag comes after its base value;
// the "safe folder below a file" case expects the error for file/safe, so the later value is the
// one the tool uses.
std::vector<std::string> args_with(std::vector<std::string> extra) {
  std::vector<std::string> args = kArgs;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Removing all five cost inputs, four Arrow files and one CSV, leaves no component person-year
// rows, which is its own failure before any table.
const std::vector<std::string> kCostInputs = {
    "lpr_cost_placeholder.arrow", "lmdb_usage.arrow", "lmdb_cost_placeholder.arrow",
    "primary_care_usage.csv", "hospital_drugs_usage.arrow"};
// With all three drug inputs removed the run writes no drug tables, and a later run leaves the
// drug tables of an earlier one in place.
const std::vector<std::string> kDrugInputs = {"hospital_drug_products.arrow",
                                              "hospital_drug_atc.arrow", "lmdb_atc_level1.arrow"};

// Every helper is const so the case tables can call it through the `const RunEdgeCases&` their
// prepare functions receive.
class RunEdgeCases : public ScratchProcessTest {
 public:
  // Used by the case tables to build each input folder.
  const fs::path& work() const { return work_; }
  // These match the relative folders in kArgs, since the child runs in work_.
  fs::path in() const { return work_ / "in"; }
  fs::path out() const { return work_ / "out"; }
  fs::path safe() const { return work_ / "safe"; }

  // fs::copy with default options creates in() and copies the example folder's files into it; it
  // throws if a file is already there, so every caller clears in() first.
  void copy_examples() const { fs::copy(example_inputs(), in()); }
  void remove_inputs(const std::vector<std::string>& names) const {
    // fs::remove returns false for a name that is not there, so a misspelled or already removed
    // input fails the assertion; ASSERT in a void helper leaves only the helper, and the test goes
    // on.
    for (const std::string& name : names) ASSERT_TRUE(fs::remove(in() / name)) << name;
  }
  // The examples with `name` a link in a loop of two links.
  void loop_input(const std::string& name) const {
    copy_examples();
    // The real file goes first so the link can take its name; both targets are relative, so they
    // resolve inside in() and each leads to the other, which gives the code-40 line in kLoopLine.
    fs::remove(in() / name);
    fs::create_symlink("loop.arrow", in() / name);
    fs::create_symlink(name, in() / "loop.arrow");
  }
  void write_text(const fs::path& path, const std::string& text) const {
    // Binary mode writes the bytes exactly as given, with no line-end translation.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Writes one row per entry of `years`, each for person "nobody" with code "N" and 3 dispenses;
  // an empty optional gives a null year.
  void write_lmdb_atc(const std::vector<std::optional<int64_t>>& years) const {
    const std::vector<std::optional<std::string>> ids(years.size(), "nobody");
    const std::vector<std::optional<std::string>> codes(years.size(), "N");
    ASSERT_TRUE(
        aw::write_arrow_file(in() / "lmdb_atc_level1.arrow",
                             {{"person_id", aw::Type::Utf8},
                              {"year", aw::Type::Int32},
                              {"atc_code", aw::Type::Utf8},
                              {"dispenses", aw::Type::UInt32}},
                             {{aw::texts(ids), aw::ints(years), aw::texts(codes),
                               aw::ints(std::vector<std::optional<int64_t>>(years.size(), 3))}}));
  }
};

// Shared by the three cases that put a link loop where an optional input is expected.
const std::string kLoopLine =
    "Error: Io(Os { code: 40, kind: FilesystemLoop, message: \"Too many levels of symbolic "
    "links\" })\n";

// One whole failing run: how to prepare the folders, the extra arguments, the stderr expected, and
// the output folder's listing afterwards.
struct FailingCase {
  std::string name;
  // Builds in(), out() or safe() from nothing; the test clears all three first.
  std::function<void(const RunEdgeCases&)> prepare;
  std::vector<std::string> extra_args;
  std::string failure_line;  // the whole line, or its start when it ends in "..."
  // The exact list entries() gives for out() after the failure, tables fully written before it
  // plus any entry the case itself made.
  std::vector<std::string> left_behind;
  // Resource limits for the child; in this table only the file-size case sets one.
  ChildLimits limits = {};
};

// File names of the first `count` tables in the order they are written, plus `extra`.
std::vector<std::string> first_tables(size_t count, std::vector<std::string> extra = {}) {
  // All tables in writing order: the always-written ones, then the four drug tables.
  const std::vector<TableColumns> all =
      with(kAlwaysWritten, {kProductsTable, kHospitalAtcTable, kAtcByScdTable, kAtcTopTable});
  // For example first_tables(0, {"descriptive_annual_by_scd.csv"}) names only that one file, the
  // blocked entry of the first table.
  return file_names(std::vector<TableColumns>(all.begin(), all.begin() + count), std::move(extra));
}

// Prepares the example inputs with a folder in the way of one output file.
std::function<void(const RunEdgeCases&)> blocked_output(std::string name) {
  // `name` is captured by value so the returned function stays usable after the call;
  // create_directories also makes out() itself.
  return [name](const RunEdgeCases& t) {
    t.copy_examples();
    fs::create_directories(t.out() / name);
  };
}

// How a failure to write an output shows: the CSV files of the descriptive tables and the
// matched pairs pass the CSV writer's error on as a general I/O error with its text, the CSV
// files of the later tables inside Csv, every other output as the I/O error itself.
enum class Reports { PairCsv, TableCsv, Io };

std::string failure_line(Reports reports, const std::string& io, const std::string& text) {
  // No default: the switch covers every enumerator, and Io falls through to the plain line after
  // it.
  switch (reports) {
    case Reports::PairCsv:
      // Only the text survives here: a folder gives "Error: Io(Custom { kind: Other, error: \"Is a
      // directory\" })\n", with no code or kind of the original error.
      return "Error: Io(Custom { kind: Other, error: \"" + text + "\" })\n";
    case Reports::TableCsv:
      // For a folder this yields "Error: Csv(Io(Os { code: 21, kind: IsADirectory, message: \"Is a
      // directory\" }))\n".
      return "Error: Csv(Io(" + io + "))\n";
    case Reports::Io:
      break;
  }
  return "Error: Io(" + io + ")\n";
}

// A FIFO or a folder in the place of an output file.
void add_blocked_outputs(std::vector<FailingCase>& cases) {
  // `tables_before` counts the tables written whole before the blocked one; `own_files` lists what
  // the blocked table leaves, since a table whose JSON is blocked has already written its CSV.
  struct Output {
    std::string file;
    Reports reports;
    size_t tables_before;
    std::vector<std::string> own_files;  // of the blocked table, the blocked entry included
  };
  // Six outputs spread from the first table to the summary, each with the failure form of the
  // writer it goes through; 22 tables precede the summary, then come the disclosure report's two
  // files.
  const Output outputs[] = {
      {"descriptive_annual_by_scd.csv", Reports::PairCsv, 0, {"descriptive_annual_by_scd.csv"}},
      {"descriptive_proxy_annual_by_scd.json",
       Reports::Io,
       7,
       {"descriptive_proxy_annual_by_scd.csv", "descriptive_proxy_annual_by_scd.json"}},
      {"matched_pairs_from_r.csv", Reports::PairCsv, 8, {"matched_pairs_from_r.csv"}},
      {"matching_outcome_qc_from_r.csv", Reports::TableCsv, 9, {"matching_outcome_qc_from_r.csv"}},
      {"protocol_primary_outcomes.json",
       Reports::Io,
       11,
       {"protocol_primary_outcomes.csv", "protocol_primary_outcomes.json"}},
      {kSummaryFile,
       Reports::Io,
       22,
       {"disclosure_download_check.csv", "disclosure_download_check.json", kSummaryFile}},
  };
  for (const Output& o : outputs) {
    // Each output is tried both ways, giving twelve cases; a FIFO is refused by the regular-file
    // check as InvalidInput, a folder fails in the open with code 21.
    for (const bool fifo : {true, false}) {
      const std::string io =
          fifo ? R"(Custom { kind: InvalidInput, error: "not a regular file" })"
               : R"(Os { code: 21, kind: IsADirectory, message: "Is a directory" })";
      cases.push_back({o.file + (fifo ? " a FIFO" : " a folder"),
                       [file = o.file, fifo](const RunEdgeCases& t) {
                         t.copy_examples();
                         // The output folder must exist before the FIFO or folder can be put in
                         // it; the run then keeps it.
                         fs::create_directory(t.out());
                         if (fifo) {
                           // A reader-less FIFO would block an open for writing, so the expected
                           // line is the refusal, not a hang.
                           ASSERT_EQ(::mkfifo((t.out() / file).c_str(), 0600), 0);
                         } else {
                           fs::create_directory(t.out() / file);
                         }
                       },
                       {},
                       failure_line(o.reports, io, fifo ? "not a regular file" : "Is a directory"),
                       first_tables(o.tables_before, o.own_files)});
    }
  }
}

std::vector<FailingCase> failing_cases() {
  // Builds a one-line failure such as "Error: MissingInput(\"Tried: in/cohort_base.arrow\")\n".
  const auto missing = [](const std::string& kind, const std::string& text) {
    return "Error: " + kind + "(\"" + text + "\")\n";
  };
  // For cases that fail before the first table is written.
  const std::vector<std::string> nothing;
  // The error a non-regular input or output gets; it appears inside Csv for CSV files and bare for
  // others.
  const std::string refusal = R"(Custom { kind: InvalidInput, error: "not a regular file" })";
  // Cases with an empty `left_behind` fail while inputs are read; those naming first_tables fail
  // after that many tables.
  std::vector<FailingCase> cases = {
      {"empty input folder",
       [](const RunEdgeCases& t) { fs::create_directory(t.in()); },
       {},
       missing("MissingInput", "Tried: in/cohort_base.arrow"),
       nothing},
      {"SCD results only as CSV",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // The CSV copy of the SCD results stays; the run still looks only for the Arrow name.
         t.remove_inputs({"scd_results.arrow"});
       },
       {},
       missing("MissingInput", "Tried: in/scd_results.arrow"),
       nothing},
      {"cohort base that is text",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // Text where Arrow is expected is reported as a missing cohort base by path, not as an
         // Arrow error.
         t.write_text(t.in() / "cohort_base.arrow", "person_id\np1\n");
       },
       {},
       missing("MissingInput", "Missing cohort base in in/cohort_base.arrow"),
       nothing},
      {"cohort base that is a folder",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         t.remove_inputs({"cohort_base.arrow"});
         // A folder under the file's name resolves but cannot be read; it is reported the same way
         // as text.
         fs::create_directory(t.in() / "cohort_base.arrow");
       },
       {},
       missing("MissingInput", "Missing cohort base in in/cohort_base.arrow"),
       nothing},
      {"cohort base with a person id that is not UTF-8",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // A lone 0xE9 byte begins a multi-byte UTF-8 sequence that never continues, so the single
         // person id is not valid UTF-8.
         ASSERT_TRUE(aw::write_arrow_file(
             t.in() / "cohort_base.arrow",
             {{"person_id", aw::Type::Utf8}, {"reference_date", aw::Type::Date32}},
             {{aw::texts({"P\xE9"}), aw::ints({0})}}));
       },
       {},
       missing("MissingInput", "Missing cohort base in in/cohort_base.arrow"),
       nothing},
      {"SCD results that are text",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // Even an empty file counts as missing SCD results.
         t.write_text(t.in() / "scd_results.arrow", "");
       },
       {},
       missing("MissingInput", "Missing scd results in in/scd_results.arrow"),
       nothing},
      {"SCD results with a person id that is not UTF-8",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         ASSERT_TRUE(
             aw::write_arrow_file(t.in() / "scd_results.arrow",
                                  {{"person_id", aw::Type::Utf8}, {"is_scd", aw::Type::Bool}},
                                  {{aw::texts({"P\xE9"}), aw::bools({true})}}));
       },
       {},
       missing("MissingInput", "Missing scd results in in/scd_results.arrow"),
       nothing},
      {"cost file with a person id that is not UTF-8",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // In a cost file the same fault is an Arrow error with batch, column and row: row 1,
         // because "P1" in row 0 is valid.
         ASSERT_TRUE(aw::write_arrow_file(
             t.in() / "lmdb_usage.arrow",
             {{"person_id", aw::Type::Utf8},
              {"year", aw::Type::Int32},
              {"dispenses", aw::Type::UInt32}},
             {{aw::texts({"P1", "P\xE9"}), aw::ints({2015, 2015}), aw::ints({1, 1})}}));
       },
       {},
       missing("Arrow",
               "in/lmdb_usage.arrow: record batch 0: column 0 (person_id), row 1: text "
               "is not valid UTF-8"),
       nothing},
      {"no cost inputs",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // All five optional cost inputs gone; the run fails once it finds no person-year rows at
         // all.
         t.remove_inputs(kCostInputs);
       },
       {},
       missing("MissingInput",
               "No component person-year rows found from LPR/LMDB/primary/hospital inputs"),
       nothing},
      {"first year after every cost year",
       [](const RunEdgeCases& t) { t.copy_examples(); },
       {"--min-year", "2100"},
       missing("InvalidArgument", "No valid years remain after --min-year/--max-year filtering"),
       nothing},
      {"products file that is not Arrow",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // The Arrow reader's text after the path is not pinned, so the case gives only the start
         // of the line.
         t.write_text(t.in() / "hospital_drug_products.arrow", "product_code\nP1\n");
       },
       {},
       "Error: Arrow(\"in/hospital_drug_products.arrow: ...",
       nothing},
      {"product name that is not UTF-8",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // This fault is found only after 18 tables are already written.
         ASSERT_TRUE(
             aw::write_arrow_file(t.in() / "hospital_drug_products.arrow",
                                  {{"product_code", aw::Type::Utf8}, {"name", aw::Type::Utf8}},
                                  {{aw::texts({"P1"}), aw::texts({"Caf\xE9"})}}));
       },
       {},
       missing("Arrow",
               "in/hospital_drug_products.arrow: record batch 0: column 1 (name), row 0: "
               "text is not valid UTF-8"),
       first_tables(18)},
      {"hospital ATC input that is a folder",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         t.remove_inputs({"hospital_drug_atc.arrow"});
         // Only the Io( start is pinned, since the error text for this folder is not fixed here.
         fs::create_directory(t.in() / "hospital_drug_atc.arrow");
       },
       {},
       "Error: Io(...",
       nothing},
      {"LMDB ATC file without dispenses",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // A schema with three columns and no batches; the check is on columns, not rows.
         ASSERT_TRUE(aw::write_arrow_file(t.in() / "lmdb_atc_level1.arrow",
                                          {{"person_id", aw::Type::Utf8},
                                           {"year", aw::Type::Int32},
                                           {"atc_code", aw::Type::Utf8}},
                                          {}));
       },
       {},
       missing("Arrow", "lmdb_atc_level1.arrow missing required columns"),
       nothing},
      {"stray JSON that does not parse",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // A stray file in the output folder is parsed by the disclosure check, after all 22
         // tables.
         fs::create_directory(t.out());
         // The ten characters leave the object open; the expected message is taken from mirrock's
         // own parser, and column 11 is one past the last character.
         t.write_text(t.out() / "stray.json", "{\"count\": ");
       },
       {},
       "Error: Json(Error(\"" + mirrock::parse_json_document("{\"count\": ").error().message +
           "\", line: 1, column: 11))\n",
       first_tables(22, {"stray.json"})},
      // Devices never end and FIFOs block: every input and output must be a regular file.
      {"primary-care input linked to /dev/zero",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         t.remove_inputs({"primary_care_usage.csv"});
         // A device would never end, so a link to one is refused like any non-regular file, here
         // inside Csv.
         fs::create_symlink("/dev/zero", t.in() / "primary_care_usage.csv");
       },
       {},
       "Error: Csv(Io(" + refusal + "))\n",
       nothing},
      {"person summary linked to /dev/urandom",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         t.remove_inputs({"vnds_person_summary.csv"});
         // The same refusal applies to the person summary, a CSV input.
         fs::create_symlink("/dev/urandom", t.in() / "vnds_person_summary.csv");
       },
       {},
       "Error: Csv(Io(" + refusal + "))\n",
       nothing},
      {"deaths table that is a FIFO",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         t.remove_inputs({"dod_deaths.csv"});
         // With the CSV death table gone, the JSON name is the one read, and a FIFO there is
         // refused as a bare Io error.
         ASSERT_EQ(::mkfifo((t.in() / "dod_deaths.json").c_str(), 0600), 0);
       },
       {},
       "Error: Io(" + refusal + ")\n",
       nothing},
      {"deaths table nested 129 levels",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         t.remove_inputs({"dod_deaths.csv"});
         // 129 '[' one past the 128 allowed; the failure names column 129, the bracket that goes
         // too deep.
         t.write_text(t.in() / "dod_deaths.json", std::string(129, '[') + std::string(129, ']'));
       },
       {},
       "Error: Json(Error(\"dod_deaths.json: nesting deeper than 128 levels\", line: 1, column: "
       "129))\n",
       nothing},
      {"safe copy a FIFO",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         fs::create_directory(t.safe());
         // A FIFO as the safe copy of the first table: the failure comes at export, after all 22
         // tables.
         ASSERT_EQ(::mkfifo((t.safe() / "descriptive_annual_by_scd.csv").c_str(), 0600), 0);
       },
       {},
       "Error: Csv(Io(" + refusal + "))\n",
       first_tables(22)},
      {"last year before every cost year",
       [](const RunEdgeCases& t) { t.copy_examples(); },
       {"--max-year", "1900"},
       missing("InvalidArgument", "No valid years remain after --min-year/--max-year filtering"),
       nothing},
      // An optional input that is there but cannot be checked is no absent input: a link
      // loop in place of a cost, a follow-up and a drug input ends the run at that input.
      {"looping link in place of a cost input",
       [](const RunEdgeCases& t) { t.loop_input("lmdb_usage.arrow"); },
       {},
       kLoopLine,
       nothing},
      {"looping link in place of the JSON death table",
       [](const RunEdgeCases& t) {
         t.loop_input("dod_deaths.json");
         // The CSV is removed after the loop is made, so the run reaches the JSON name and its
         // loop.
         t.remove_inputs({"dod_deaths.csv"});
       },
       {},
       kLoopLine,
       nothing},
      {"looping link in place of the products file",
       [](const RunEdgeCases& t) { t.loop_input("hospital_drug_products.arrow"); },
       {},
       kLoopLine,
       nothing},
      // The drug inputs are decoded while the analyses before them run: damage found only
      // then must not be reported in place of an earlier table that cannot be written.
      {"robustness file blocked and a damaged products batch",
       [](const RunEdgeCases& t) {
         // The blocked robustness file is the first failure in writing order, so its error wins
         // over the damaged batch, with 15 tables written before it.
         blocked_output("protocol_robustness_results.csv")(t);
         ASSERT_TRUE(aw::write_arrow_file(t.in() / "hospital_drug_products.arrow",
                                          {{"product_code", aw::Type::Utf8}}, {{aw::texts({"P1"})}},
                                          aw::Fault::BufferOutOfBounds));
       },
       {},
       "Error: Csv(Io(Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }))\n",
       first_tables(15, {"protocol_robustness_results.csv"})},
      {"expanded-age file blocked and a damaged LMDB ATC batch",
       [](const RunEdgeCases& t) {
         blocked_output("protocol_expanded_age_0_17_results.json")(t);
         // The damaged batch comes with a blocked JSON; the blocked file's CSV is already written,
         // and its Io error must be the one shown.
         ASSERT_TRUE(aw::write_arrow_file(
             t.in() / "lmdb_atc_level1.arrow",
             {{"person_id", aw::Type::Utf8},
              {"year", aw::Type::Int32},
              {"atc_code", aw::Type::Utf8},
              {"dispenses", aw::Type::UInt32}},
             {{aw::texts({"P1"}), aw::ints({2015}), aw::texts({"A"}), aw::ints({1})}},
             aw::Fault::ColumnLengthMismatch));
       },
       {},
       "Error: Io(...",
       first_tables(16, {"protocol_expanded_age_0_17_results.csv",
                         "protocol_expanded_age_0_17_results.json"})},
      // Made and locked with the output folder, before any input is read.
      {"safe folder below a file",
       [](const RunEdgeCases& t) {
         t.copy_examples();
         // A plain file where the safe folder's parent should be; the error comes before any input
         // is read, and out() stays empty.
         t.write_text(t.work() / "file", "x");
       },
       {"--safe-export-dir", "file/safe"},
       "Error: Io(Os { code: 20, kind: NotADirectory, message: \"Not a directory\" })\n",
       nothing},
      // The limit would kill a process that does not ignore SIGXFSZ. The file it cut short
      // never appears.
      {"first JSON file over the file-size limit",
       [](const RunEdgeCases& t) { t.copy_examples(); },
       {},
       "Error: Io(Os { code: 27, kind: FileTooLarge, message: \"File too large\" })\n",
       first_tables(0, {"descriptive_annual_by_scd.csv"}),
       {.file_bytes = 20000}},
  };
  // The twelve blocked-output cases go after the table.
  add_blocked_outputs(cases);
  return cases;
}

// On one CPU and on every allowed one: work done side by side must not change what is
// written before a failure or which failure is reported.
TEST_F(RunEdgeCases, FailuresStopTheRunAndLeaveWhatWasWritten) {
  // 1 runs the child on one CPU; 0 is traced as "every allowed CPU".
  for (const unsigned cpus : {1u, 0u}) {
    // The table is rebuilt on each pass, so captured values start fresh.
    for (const FailingCase& c : failing_cases()) {
      SCOPED_TRACE(std::string(c.name) + (cpus == 1 ? " (one CPU)" : " (every allowed CPU)"));
      // copy_examples throws on existing files, and leftovers would change the listing checked
      // below.
      for (const fs::path& folder : {in(), out(), safe()}) fs::remove_all(folder);
      c.prepare(*this);
      const ProcessResult r = run(args_with(c.extra_args), Stdout::Captured, cpus, c.limits);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // A line given as "start..." must begin with the start, end with ")\n" and hold no other
      // line feed, so it is one line.
      if (c.failure_line.ends_with("...")) {
        const std::string start = c.failure_line.substr(0, c.failure_line.size() - 3);
        EXPECT_TRUE(r.err.starts_with(start)) << r.err;
        EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      } else {
        EXPECT_EQ(r.err, c.failure_line);
      }
      // The output folder is made before any input is looked at.
      EXPECT_TRUE(fs::is_directory(out()));
      // Exact listing, so a table written past the failure point or a partial file fails the case.
      EXPECT_EQ(entries(out()), c.left_behind);
    }
  }
}

TEST_F(RunEdgeCases, SafeExportFolderThatIsTheOutputFolderIsRefusedFirst) {
  // The masked copies replaced the tables they were made from. The links are made before
  // the output folder exists.
  copy_examples();
  // Refused before any input is read; with this check the masked copies would have replaced the
  // tables they were made from.
  const std::string refusal =
      "Error: InvalidArgument(\"--safe-export-dir must not be the output folder\")\n";
  struct Case {
    // Flat list read two at a time: target first, then link name, made in that order.
    std::vector<std::string> links;  // pairs of target and link name, made in this order
    std::string output;
    std::string safe;
    // Folders the run created on the safe path inside the output folder before the refusal.
    std::vector<std::string> left = {};  // in the output folder: the folders made on the way
  };
  // "link/new/.." creates out/new as a missing parent and then leads back to out; with p →
  // real/deep, "p/.." resolves to real, so "p/../out" is the output real/out.
  const Case cases[] = {
      {{}, "out", "out"},
      {{}, "out", "out/"},
      {{}, "out", "out/."},
      {{}, "out", "./out"},
      {{}, "out", "out/../out"},
      {{}, "out", "in/../out"},
      {{}, "out", (work_ / "out").string()},
      {{"out", "link"}, "out", "link"},
      {{"out", "link1", "link1", "link2"}, "out", "link2"},
      // made as a missing parent, then found to lead back
      {{"out", "link"}, "out", "link/new/..", {"new"}},
      {{"real", "p"}, "real/out", "p/out"},
      // p/.. is real, not the working folder
      {{"real/deep", "p"}, "real/out", "p/../out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.safe);
    // Every name any case makes is cleared, so links from one case do not reach the next.
    for (const char* name : {"out", "real", "link", "link1", "link2", "p"}) {
      fs::remove_all(work_ / name);
    }
    // Made for every case so the p links have a target.
    fs::create_directories(work_ / "real" / "deep");
    for (std::size_t i = 0; i < c.links.size(); i += 2) {
      fs::create_directory_symlink(c.links[i], work_ / c.links[i + 1]);
    }
    // The later --output-dir and --safe-export-dir override those in kArgs.
    const ProcessResult r = run(args_with({"--output-dir", c.output, "--safe-export-dir", c.safe}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, refusal);
    // The output folder exists before the refusal is found.
    EXPECT_TRUE(fs::is_directory(work_ / c.output));
    EXPECT_EQ(entries(work_ / c.output), c.left);
  }
  // Without the check there are no copies to collide with.
  const ProcessResult skipped =
      run(args_with({"--safe-export-dir", "out/.", "--skip-disclosure-check"}));
  // With the disclosure check skipped no masked copies are made, so "out/." is accepted.
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_FALSE(entries(out()).empty());
}

TEST_F(RunEdgeCases, SafeExportFolderSpelledLikeTheOutputFolderThroughALinkIsAnother) {
  // p/.. is real, so p/../out is real/out, not the output folder out.
  copy_examples();
  fs::create_directories(work_ / "real" / "deep");
  fs::create_directory_symlink("real/deep", work_ / "p");
  const ProcessResult r = run(args_with({"--safe-export-dir", "p/../out"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = "descriptive_annual_by_scd.csv";
  // The table in out() keeps its counts unmasked, while the copy in real/out carries "<5" cells.
  EXPECT_EQ(slurp(out() / table).find("<5"), std::string::npos);
  EXPECT_NE(slurp(work_ / "real" / "out" / table).find("<5"), std::string::npos);
  EXPECT_TRUE(fs::exists(work_ / "real" / "out" / "disclosure_download_check.csv"));
}

TEST_F(RunEdgeCases, ClosingLineThatCannotBeWrittenFailsTheRun) {
  copy_examples();
  // Each way stdout can fail for the closing "Done." line, paired with its expected line.
  const std::pair<Stdout, std::string> cases[] = {
      {Stdout::Full,
       "Error: Io(Os { code: 28, kind: StorageFull, message: \"No space left on device\" })\n"},
      {Stdout::Closed,
       "Error: Io(Os { code: 9, kind: Uncategorized, message: \"Bad file descriptor\" })\n"},
      // Would kill a process that does not ignore SIGPIPE.
      {Stdout::Unread, "Error: Io(Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" })\n"},
  };
  for (const auto& [target, failure_line] : cases) {
    SCOPED_TRACE(failure_line);
    fs::remove_all(out());
    // All tables and the summary are written before the closing line, so only that line can fail.
    const ProcessResult r = run(kArgs, target);
    // Signal 0 means the process ended by itself and was not killed, SIGPIPE included.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, failure_line);
    EXPECT_TRUE(fs::exists(out() / kSummaryFile));  // only the last line went missing
  }
}

// The sanitizers reserve terabytes of shadow memory: no address-space limit leaves them room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// Any of the three sanitizers rules out an address-space limit.
constexpr bool kAddressSpaceCanBeLimited = false;
#else
// No sanitizer feature is reported, so the limit can be set.
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
// Compilers without __has_feature that define neither sanitizer macro get the limit.
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// An allocation that fails ends the run like any other failure, not with an abort.
TEST_F(RunEdgeCases, MemoryThatRunsOutIsAnIoError) {
  // A limit would make a sanitizer build fail for its own reasons, not the tool's.
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "sanitizer build";
  // A run on 50 000 persons needs well over 100 MB; the tool starts in a few.
  const ProcessResult made = run_program(
      TOLVANE_INPUT_GENERATOR, {"--persons", "50000", "--seed", "7", "--out", "in"}, work_, root_);
  // The generated inputs go to in, the folder kArgs reads.
  ASSERT_EQ(made.status, 0) << made.err;
  // Two caps, both well under what 50 000 persons need, so the run must fail at each; rlim_t is
  // the type setrlimit takes.
  for (const rlim_t cap : {32'000'000, 64'000'000}) {
    SCOPED_TRACE(cap);
    // One CPU, so the failing allocation is not raced by other work.
    const ProcessResult r = run(kArgs, Stdout::Captured, 1, {.address_space = cap});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "Error: Io(Os { code: 12, kind: OutOfMemory, message: \"Cannot allocate memory\" })\n");
  }
}

TEST_F(RunEdgeCases, SkippedDisclosureCheckWritesNoReportAndNoSafeFolder) {
  copy_examples();
  // The later --skip-disclosure-check skips the check; the safe folder is not even made.
  const ProcessResult r = run(args_with({"--skip-disclosure-check"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Done. Outputs written to out\n");
  // Every always-written and drug table plus the summary, with no disclosure report.
  EXPECT_EQ(entries(out()), file_names(with(kAlwaysWritten, {kProductsTable, kHospitalAtcTable,
                                                             kAtcByScdTable, kAtcTopTable}),
                                       {kSummaryFile}));
  EXPECT_FALSE(fs::exists(safe()));
  // The summary still has its disclosure line, with zero counts and the default min-cell 5.
  EXPECT_TRUE(
      slurp(out() / kSummaryFile)
          .ends_with("## Disclosure\n"
                     "- Disclosure control: blocked files=0, masked files=0, min-cell=5\n\n"));
}

TEST_F(RunEdgeCases, DrugTablesFollowTheirInputs) {
  struct Case {
    const char* name;
    std::function<void(RunEdgeCases&)> prepare;
    std::vector<TableColumns> drug_tables;
  };
  // Each case changes one thing in a fresh copy of the examples and lists the drug tables
  // expected.
  const std::vector<Case> cases = {
      {"no drug inputs", [](RunEdgeCases& t) { t.remove_inputs(kDrugInputs); }, {}},
      {"hospital ATC file with a schema and no rows",
       [](RunEdgeCases& t) {
         // A schema with no rows gives no hospital ATC table, while the other drug tables stay.
         ASSERT_TRUE(aw::write_arrow_file(t.in() / "hospital_drug_atc.arrow",
                                          {{"atc_code", aw::Type::Utf8},
                                           {"dispenses", aw::Type::UInt32},
                                           {"total_cost", aw::Type::Float64},
                                           {"share_of_total", aw::Type::Float64}},
                                          {}));
       },
       {kProductsTable, kAtcByScdTable, kAtcTopTable}},
      {"link to nothing in place of the hospital ATC file",
       [](RunEdgeCases& t) {
         t.remove_inputs({"hospital_drug_atc.arrow"});
         // A link to nothing counts as an absent input; a link loop, in contrast, ends the run.
         fs::create_symlink("nowhere.arrow", t.in() / "hospital_drug_atc.arrow");
       },
       {kProductsTable, kAtcByScdTable, kAtcTopTable}},
      {"LMDB ATC records outside the analysis years",
       [](RunEdgeCases& t) {
         // Both years lie outside the analysis years, so the ATC tables are written but hold no
         // rows.
         t.write_lmdb_atc({1990, 2100});
       },
       {kProductsTable, kHospitalAtcTable, kAtcByScdTable, kAtcTopTable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case, since copy_examples throws on existing files.
    fs::remove_all(in());
    fs::remove_all(out());
    fs::remove_all(safe());
    copy_examples();
    c.prepare(*this);
    const ProcessResult r = run(kArgs);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Done. Outputs written to out\n");
    const auto tables = with(kAlwaysWritten, c.drug_tables);
    EXPECT_EQ(entries(out()), file_names(with(tables, {kReportTable}), {kSummaryFile}));
    // The disclosure report holds two rows for each table written.
    EXPECT_EQ(read_csv(out() / "disclosure_download_check.csv")->rows.size(), 2 * tables.size());
  }
  // The last case: both ATC tables are written empty, and the empty CSV is exported as a
  // record without content.
  for (const TableColumns& t : {kAtcByScdTable, kAtcTopTable}) {
    // Reads the folders the last case left, the one with LMDB years out of range.
    EXPECT_EQ(slurp(out() / (t.stem + ".csv")), "") << t.stem;
    EXPECT_EQ(slurp(out() / (t.stem + ".json")), "[]") << t.stem;
    // The empty CSV comes out in the safe folder as one quoted empty field.
    EXPECT_EQ(slurp(safe() / (t.stem + ".csv")), "\"\"\n") << t.stem;
  }
}

TEST_F(RunEdgeCases, SettingsReachTheirStages) {
  copy_examples();
  // Every setting is moved off its default so each one's effect can be told apart.
  const ProcessResult r =
      run(args_with({"--min-year", "2010", "--max-year", "2012", "--top-n-atc", "3",
                     "--lpr-episode-weight", "2.50", "--disclosure-min-cell", "3",
                     "--follow-up-years", "4", "--primary-max-age-dx", "3"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The ATC tables keep the analysis years and the top list holds top-n rows per group.
  const auto by_scd = read_csv(out() / (kAtcByScdTable.stem + ".csv"));
  const auto top = read_csv(out() / (kAtcTopTable.stem + ".csv"));
  ASSERT_TRUE(by_scd && top);
  std::set<std::string> years;
  // Column 0 is the year; only 2010 to 2012 may appear.
  for (const auto& row : by_scd->rows) years.insert(row[0]);
  EXPECT_EQ(years, (std::set<std::string>{"2010", "2011", "2012"}));
  std::vector<std::string> top_keys;
  for (const auto& row : top->rows) top_keys.push_back(row[0] + " " + row[1]);
  // Three rows per group, and only for 2012, the latest year in range, with SCD first.
  EXPECT_EQ(top_keys, (std::vector<std::string>{"2012 SCD", "2012 SCD", "2012 SCD", "2012 Non-SCD",
                                                "2012 Non-SCD", "2012 Non-SCD"}));
  // The weights reach the metadata, the threshold the masking, the rest the summary.
  EXPECT_EQ(read_csv(out() / "protocol_cost_placeholder_metadata.csv")->rows.at(0).at(2),
            "2.5*episodes + 0*contacts");
  const std::string safe_annual = slurp(safe() / "descriptive_annual_by_scd.csv");
  // With min-cell 3 small counts are masked as "<3", and no "<5" remains.
  EXPECT_NE(safe_annual.find(",<3,"), std::string::npos);
  EXPECT_EQ(safe_annual.find("<5"), std::string::npos);
  const std::string summary = slurp(out() / kSummaryFile);
  // The age range ends at --primary-max-age-dx (0-3), and follow-up, latest year and min-cell come
  // from their settings.
  for (const char* text : {"- Eligible exposed cases (age 0-3): ", "- Follow-up years: 4\n",
                           "- Latest calendar year in panel: 2012\n", ", min-cell=3\n"}) {
    EXPECT_NE(summary.find(text), std::string::npos) << text << summary;
  }
}

TEST_F(RunEdgeCases, CohortWithoutPersonsStillWritesEveryTable) {
  // Costs without any cohort person: every stage gets empty populations and panels.
  copy_examples();
  // Schema only: the cohort and SCD results have no rows, while the cost inputs stay.
  ASSERT_TRUE(aw::write_arrow_file(
      in() / "cohort_base.arrow",
      {{"person_id", aw::Type::Utf8}, {"reference_date", aw::Type::Date32}}, {}));
  ASSERT_TRUE(aw::write_arrow_file(
      in() / "scd_results.arrow", {{"person_id", aw::Type::Utf8}, {"is_scd", aw::Type::Bool}}, {}));
  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Done. Outputs written to out\n");
  EXPECT_EQ(entries(out()),
            file_names(with(kAlwaysWritten, {kProductsTable, kHospitalAtcTable, kAtcByScdTable,
                                             kAtcTopTable, kReportTable}),
                       {kSummaryFile}));
  const std::string summary = slurp(out() / kSummaryFile);
  // With no persons the latest panel year, 2024, comes from the cost data alone.
  for (const char* line : {"- Total cohort persons: 0\n", "- Eligible exposed cases (age 0-5): 0\n",
                           "- Matched pairs: 0\n", "- Latest calendar year in panel: 2024\n"}) {
    EXPECT_NE(summary.find(line), std::string::npos) << line << summary;
  }
  // No pairs gives an empty matched-pairs file, not a missing one.
  EXPECT_EQ(slurp(out() / "matched_pairs_from_r.csv"), "");
  // Nobody is in the cohort, so every ATC cell is a Non-SCD cell.
  const auto by_scd = read_csv(out() / (kAtcByScdTable.stem + ".csv"));
  ASSERT_TRUE(by_scd);
  ASSERT_FALSE(by_scd->rows.empty());
  // Column 1 is the group; no person is SCD, so every cell is a Non-SCD cell.
  for (const auto& row : by_scd->rows) EXPECT_EQ(row[1], "Non-SCD");
}

TEST_F(RunEdgeCases, ALaterRunReplacesItsFilesAndExaminesTheOthers) {
  copy_examples();
  // The first run fills out(); its files are the baseline below.
  ASSERT_EQ(run(kArgs).status, 0);
  std::map<std::string, std::string> earlier;
  for (const std::string& name : entries(out())) earlier[name] = slurp(out() / name);
  // A damaged table of this run, and a file of nobody's.
  std::ofstream(out() / "descriptive_annual_by_scd.csv", std::ios::app) << "tail,of,junk\n";
  // A CSV the tool never writes, with one count of 3.
  write_text(out() / "notes.csv", "case_count,label\n3,x\n");
  // Without drug inputs this run writes no drug tables, so the earlier ones are left as they were.
  remove_inputs(kDrugInputs);

  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Done. Outputs written to out\n");
  // Replaced, not extended; the drug tables of the earlier run stay untouched.
  EXPECT_EQ(slurp(out() / "descriptive_annual_by_scd.csv"),
            earlier["descriptive_annual_by_scd.csv"]);
  for (const std::string& name :
       file_names({kProductsTable, kHospitalAtcTable, kAtcByScdTable, kAtcTopTable})) {
    EXPECT_EQ(slurp(out() / name), earlier[name]) << name;
  }
  // Every table in the folder at check time is examined, notes too; the earlier report is
  // gone before this run's first table, and this run's own is written after the check.
  std::vector<std::string> examined;
  const auto report = read_csv(out() / "disclosure_download_check.csv");
  ASSERT_TRUE(report);
  for (const auto& row : report->rows) {
    examined.push_back(row[0]);
    // The foreign file is examined like a table of the run; its count of 3 is under min-cell 5.
    if (row[0] == "notes.csv") {
      EXPECT_EQ(row[1], "exported_masked");
      EXPECT_EQ(row[3], "1");
    }
  }
  // Everything in the folder except the report and summary, which are written after the check.
  std::vector<std::string> expected = entries(out());
  for (const std::string& own : file_names({kReportTable}, {kSummaryFile})) {
    std::erase(expected, own);
  }
  EXPECT_EQ(examined, expected);
  // The masked copy keeps the header and label and masks 3 as "<5".
  EXPECT_EQ(slurp(safe() / "notes.csv"), "case_count,label\n<5,x\n");
  // The summary counts the blocked files the check found.
  EXPECT_TRUE(slurp(out() / kSummaryFile).find("- Disclosure control: blocked files=2,") !=
              std::string::npos);
}

}  // namespace
}  // namespace tolvane::testing
