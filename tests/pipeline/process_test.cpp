// End-to-end tests of the built tolvane binary: standard output,
// standard error and exit status, run in a scratch working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/pipeline/tool_process.hpp"
#include "tolvane/src/core/command_line.hpp"

namespace {

namespace fs = std::filesystem;
using Process = tolvane::testing::ScratchProcessTest;
using tolvane::testing::entries;
using tolvane::testing::ProcessResult;

// The help output is the usage text and one more line feed; the text itself is checked
// line by line in the command-line tests.
const std::string kHelp = std::string(tolvane::usage_text()) + "\n";

TEST_F(Process, HelpPrintsTheUsageTextAndAnEmptyLine) {
  for (const char* flag : {"--help", "-h"}) {
    const ProcessResult r = run({"--output-dir", "out", flag, "--frobnicate"});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out, kHelp) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
  EXPECT_TRUE(entries(work_).empty());
}

TEST_F(Process, HelpThatCannotBeWrittenIsAFailure) {
  using tolvane::testing::Stdout;
  EXPECT_EQ(
      run({"--help"}, Stdout::Full).err,
      "Error: Io(Os { code: 28, kind: StorageFull, message: \"No space left on device\" })\n");
  const ProcessResult closed = run({"-h"}, Stdout::Closed);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err,
            "Error: Io(Os { code: 9, kind: Uncategorized, message: \"Bad file descriptor\" })\n");
}

// A pipe without reader and the file-size limit kill a process that does not ignore them;
// the usage text that meets them is a failure like any other. (Whole runs: the run tests.)
TEST_F(Process, UsageTextIntoAPipeWithoutReaderOrOverTheFileSizeLimitIsAFailure) {
  using tolvane::testing::Stdout;
  ProcessResult r = run({"--help"}, Stdout::Unread);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Io(Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" })\n");
  r = run({"-h"}, Stdout::Captured, 0, {.file_bytes = 100});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: Io(Os { code: 27, kind: FileTooLarge, message: \"File too large\" })\n");
  EXPECT_EQ(r.out, std::string(kHelp, 0, 100));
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
  // The safe-export folder is made with it, to be locked before anything is written.
  EXPECT_EQ(entries(work_ / "descriptive_kiln"), std::vector<std::string>{"safe_download"});
  EXPECT_TRUE(entries(work_ / "descriptive_kiln" / "safe_download").empty());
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
  EXPECT_EQ(r.err,
            "Error: Io(Os { code: 20, kind: NotADirectory, message: \"Not a directory\" })\n");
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
