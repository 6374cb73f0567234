// End-to-end tests of the built tolvane binary: standard output,
// standard error and exit status, run in a scratch working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tolvane-process-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs the binary with `args` in the scratch working directory.
  ProcessResult run(const std::vector<std::string>& args) {
    const fs::path out_file = root_ / "stdout", err_file = root_ / "stderr";
    std::vector<char*> argv;
    std::string program = TOLVANE_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(work_.c_str()) != 0) {
        _exit(127);
      }
      execv(argv[0], argv.data());
      _exit(126);
    }
    ProcessResult result;
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return result;
    result.status = WEXITSTATUS(wstatus);
    result.out = slurp(out_file);
    result.err = slurp(err_file);
    return result;
  }

  // Names in the working directory, sorted.
  std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path work_;
};

constexpr std::string_view kHelp =
    "Usage:\n"
    "  tolvane --input-dir /path/to/pipeline_outputs [--output-dir /path/to/descriptive_outputs]\n"
    "  [--safe-export-dir /path/to/safe_download] [--disclosure-min-cell 5]\n"
    "  [--match-ratios 4,3,2] [--match-caliper-days 31] [--follow-up-years 10]\n"
    "  [--discount-rates 0,0.03,0.05] [--bootstrap-iter 200] [--top-n-atc 12]\n"
    "\n"
    "Expected inputs in --input-dir:\n"
    "  required: cohort_base.arrow, scd_results.arrow\n"
    "  optional: cohort_analysis.arrow, lpr_cost_placeholder.arrow, lmdb_usage.arrow,\n"
    "            lmdb_cost_placeholder.arrow, lmdb_atc_level1.arrow, primary_care_usage.csv,\n"
    "            hospital_drugs_usage.arrow, hospital_drug_products.arrow, hospital_drug_atc.arrow,\n"
    "            vnds_person_summary.csv/json, dod_deaths.csv/json\n"
    "\n";

TEST_F(Process, HelpPrintsTheUsageTextAndAnEmptyLine) {
  for (const char* flag : {"--help", "-h"}) {
    const ProcessResult r = run({"--output-dir", "out", flag, "--frobnicate"});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, kHelp) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
  EXPECT_TRUE(entries(work_).empty());
}

TEST_F(Process, UnknownOptionGivesOneFailureLineAndCreatesNothing) {
  const ProcessResult r = run({"--output-dir", "out", "--frobnicate", "-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: InvalidArgument(\"Unknown argument: --frobnicate\")\n");
  EXPECT_TRUE(entries(work_).empty());
}

TEST_F(Process, BadValueAndMissingValueFailBeforeAnythingIsCreated) {
  ProcessResult r = run({"--min_year", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: InvalidArgument(\"Invalid --min-year\")\n");
  r = run({"--output_dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: InvalidArgument(\"Missing value for --output_dir\")\n");
  r = run({"--input-dir", "a\xFF"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: InvalidArgument(\"Invalid UTF-8 in argument\")\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(entries(work_).empty());
}

TEST_F(Process, MissingCohortBaseNamesThePathAndLeavesTheOutputFolder) {
  fs::create_directory(work_ / "data");
  const ProcessResult r = run({"--input-dir", "data", "--output-dir", "out/nested"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: MissingInput(\"Tried: data/cohort_base.arrow\")\n");
  EXPECT_TRUE(fs::is_directory(work_ / "out" / "nested"));
  EXPECT_TRUE(entries(work_ / "out" / "nested").empty());
}

TEST_F(Process, DefaultOutputFolderIsCreatedInTheWorkingDirectory) {
  const ProcessResult r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: MissingInput(\"Tried: ./cohort_base.arrow\")\n");
  EXPECT_TRUE(fs::is_directory(work_ / "descriptive_kiln"));
  EXPECT_FALSE(fs::exists(work_ / "descriptive_kiln" / "safe_download"));
}

TEST_F(Process, MissingScdResultsIsCheckedAfterTheCohortBase) {
  fs::create_directory(work_ / "in");
  std::ofstream(work_ / "in" / "cohort_base.arrow") << "x";
  std::ofstream(work_ / "in" / "scd_results.csv") << "person_id\n";
  const ProcessResult r = run({"--input-dir=in/", "--output-dir", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: MissingInput(\"Tried: in/scd_results.arrow\")\n");
}

TEST_F(Process, EmptyInputFolderLooksInTheWorkingDirectory) {
  const ProcessResult r = run({"--input-dir", "", "--output-dir", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: MissingInput(\"Tried: cohort_base.arrow\")\n");
}

TEST_F(Process, PathsInTheFailureLineAreEscaped) {
  const ProcessResult r = run({"--input-dir", "we\"ird\\na\tme", "--output-dir", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: MissingInput(\"Tried: we\\\"ird\\\\na\\tme/cohort_base.arrow\")\n");
}

TEST_F(Process, OutputFolderThatCannotBeCreatedIsAnIoError) {
  std::ofstream(work_ / "file") << "x";
  const ProcessResult r = run({"--output-dir", "file/sub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Io(Os { code: 20, kind: NotADirectory, message: \"Not a directory\" })\n");
}

TEST_F(Process, UnreadableCohortBaseIsReportedByPath) {
  // A folder named like the file resolves, and then cannot be read.
  fs::create_directories(work_ / "in" / "cohort_base.arrow");
  std::ofstream(work_ / "in" / "scd_results.arrow") << "x";
  const ProcessResult r = run({"--input-dir", "in", "--output-dir", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: MissingInput(\"Missing cohort base in in/cohort_base.arrow\")\n");
}

}  // namespace
