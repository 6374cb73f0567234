// The run's two folders against what an earlier, a stopped or a simultaneous run, or a
// neighbour, left in them: links at output names, temporary files, an earlier summary, locks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "brindel/src/file_replacement.hpp"
#include "brindel/src/folder_lock.hpp"
#include "tests/pipeline/run_outputs.hpp"
#include "tests/pipeline/tool_process.hpp"
#include "tolvane/src/core/command_line.hpp"
#include "tolvane/src/pipeline/run_pipeline.hpp"

namespace tolvane::testing {
namespace {

const std::vector<std::string> kArgs = {"--input-dir",       "in",   "--output-dir",     "out",
                                        "--safe-export-dir", "safe", "--bootstrap-iter", "20"};

using Contents = std::map<std::string, std::string>;

class RunFolders : public ScratchProcessTest {
 protected:
  fs::path in() const { return work_ / "in"; }
  fs::path out() const { return work_ / "out"; }
  fs::path safe() const { return work_ / "safe"; }

  void SetUp() override {
    ScratchProcessTest::SetUp();
    fs::copy(example_inputs(), in());
  }

  // Every entry of the folder with its bytes; a link shows as "link to <target>".
  static Contents contents(const fs::path& folder) {
    Contents found;
    for (const std::string& name : entries(folder)) {
      const fs::path path = folder / name;
      found[name] =
          fs::is_symlink(path) ? "link to " + fs::read_symlink(path).string() : slurp(path);
    }
    return found;
  }
  // The names whose entries differ, or that only one side has; empty when equal.
  static std::vector<std::string> differences(const Contents& got, const Contents& want) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : got) {
      if (!want.contains(name) || want.at(name) != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : want) {
      if (!got.contains(name)) names.push_back(name);
    }
    return names;
  }
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // What both folders hold after `runs` complete runs from empty folders (a later run also
  // examines and copies the report of the one before).
  std::pair<Contents, Contents> reference_run(int runs = 1) {
    fs::remove_all(out());
    fs::remove_all(safe());
    for (int i = 0; i < runs; ++i) {
      const ProcessResult r = run(kArgs);
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return {contents(out()), contents(safe())};
  }
};

// Links at output names, in either folder, are replaced: neither the unmasked tables nor the
// matched pairs are ever overwritten through them, and no table lands under another name.
TEST_F(RunFolders, LinksAtOutputNamesAreReplacedNotWrittenThrough) {
  const auto [want_out, want_safe] = reference_run();
  fs::remove_all(out());
  fs::remove_all(safe());
  fs::create_directory(out());
  fs::create_directory(safe());
  write(safe() / "notes.md", "keep");
  const std::pair<fs::path, fs::path> links[] = {
      {safe() / "descriptive_annual_by_scd.csv", "../out/descriptive_annual_by_scd.csv"},
      {safe() / "descriptive_ageband_by_scd.csv", "../out/matched_pairs_from_r.csv"},
      {safe() / "disclosure_download_check.json", "../out/protocol_primary_outcomes.json"},
      {out() / "descriptive_annual_by_scd.csv", "../safe/annual_notes.csv"},
      {out() / "descriptive_gap_by_scd.json", "../safe/notes.md"},
      {out() / "protocol_analysis_summary.md", "../safe/notes.md"},
  };
  for (const auto& [link, target] : links) fs::create_symlink(target, link);

  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(differences(contents(out()), want_out), std::vector<std::string>{});
  Contents safe_with_notes = want_safe;
  safe_with_notes["notes.md"] = "keep";
  EXPECT_EQ(differences(contents(safe()), safe_with_notes), std::vector<std::string>{});
}

// The kernel ends the run in the middle of writing a file (the file-size limit with its
// default action): every name holds a whole file, the earlier run's summary is gone, and
// the one temporary file left is cleared, never examined, by the next run.
TEST_F(RunFolders, RunStoppedBetweenWritingAndRenamingLeavesWholeFiles) {
  const auto [want_out, want_safe] = reference_run(2);
  std::vector<std::string> args = kArgs;
  for (std::string& arg : args) {
    if (arg == "in" || arg == "out" || arg == "safe") arg = (work_ / arg).string();
  }
  auto parsed = parse_args(args);
  ASSERT_TRUE(parsed && std::holds_alternative<RunConfig>(*parsed));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{20000, 20000};
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR) {
      ::_exit(2);
    }
    (void)run_steps(std::get<RunConfig>(*parsed), 1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

  std::vector<std::string> leftovers;
  for (const auto& [name, bytes] : contents(out())) {
    if (brindel::is_replacement_temporary(name)) {
      leftovers.push_back(name);
    } else {
      EXPECT_TRUE(want_out.contains(name) && bytes == want_out.at(name)) << name;
    }
  }
  EXPECT_EQ(leftovers.size(), 1u);
  EXPECT_FALSE(fs::exists(out() / kSummaryFile));

  // Left the same way in the safe-export folder, with a table's contents.
  write(safe() / ".tolvane-4242-7.tmp", "case_count\n3\n");
  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(differences(contents(out()), want_out), std::vector<std::string>{});
  EXPECT_EQ(differences(contents(safe()), want_safe), std::vector<std::string>{});
}

// A run that ends before it writes a table leaves the earlier results and their summary.
TEST_F(RunFolders, EarlierSummaryStaysUntilATableIsReplaced) {
  const auto [want_out, want_safe] = reference_run();
  fs::remove(in() / "cohort_base.arrow");
  const ProcessResult r = run(kArgs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(differences(contents(out()), want_out), std::vector<std::string>{});
}

// A folder another run holds ends the run at once, before it changes anything in either
// folder; the safe-export folder is not used when the check is switched off.
TEST_F(RunFolders, FolderInUseByAnotherRunIsRefusedBeforeAnythingChanges) {
  reference_run();
  const std::string leftover = ".tolvane-4242-0.tmp";
  write(out() / leftover, "partial");
  write(safe() / leftover, "partial");
  const Contents before_out = contents(out());
  const Contents before_safe = contents(safe());
  struct Case {
    const char* name;
    fs::path locked;
    std::vector<std::string> extra_args;
    std::string failure_line;  // empty: the run goes through
  };
  const Case cases[] = {
      {"output folder",
       out(),
       {},
       "Error: Io(Custom { kind: ResourceBusy, error: \"output folder out is in use by another "
       "run\" })\n"},
      {"safe-export folder",
       safe(),
       {},
       "Error: Io(Custom { kind: ResourceBusy, error: \"safe-export folder safe is in use by "
       "another run\" })\n"},
      {"safe-export folder, check off", safe(), {"--skip-disclosure-check"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lock = brindel::FolderLock::acquire(c.locked);
    ASSERT_TRUE(lock && lock->held());
    std::vector<std::string> args = kArgs;
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const ProcessResult r = run(args);
    if (c.failure_line.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.failure_line);
    EXPECT_EQ(differences(contents(out()), before_out), std::vector<std::string>{});
    EXPECT_EQ(differences(contents(safe()), before_safe), std::vector<std::string>{});
  }
  // Held by nobody: the run goes through and clears what a stopped run left.
  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(out() / leftover));
  EXPECT_FALSE(fs::exists(safe() / leftover));
}

}  // namespace
}  // namespace tolvane::testing
