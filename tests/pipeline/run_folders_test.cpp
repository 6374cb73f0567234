// The run's two folders against what an earlier, a stopped or a simultaneous run, or a
// neighbour, left in them: links at output names, temporary files, an earlier summary, locks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "brindel/src/file_replacement.hpp"
#include "brindel/src/folder_lock.hpp"
#include "tests/inputs/temp_dir.hpp"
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

  // Every entry of the folder with its bytes; a link shows as "link to <target>", a folder
  // as "folder".
  static Contents contents(const fs::path& folder) {
    Contents found;
    for (const std::string& name : entries(folder)) {
      const fs::path path = folder / name;
      found[name] = fs::is_symlink(path)     ? "link to " + fs::read_symlink(path).string()
                    : fs::is_directory(path) ? "folder"
                                             : slurp(path);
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

  // What both folders hold after a complete run from empty folders.
  std::pair<Contents, Contents> reference_run(const std::vector<std::string>& args = kArgs) {
    fs::remove_all(out());
    fs::remove_all(safe());
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return {contents(out()), contents(safe())};
  }

  // The arguments with the three folders made absolute, for a run in this process.
  RunConfig config_of(const std::vector<std::string>& args) const {
    std::vector<std::string> absolute = args;
    for (std::string& arg : absolute) {
      if (arg == "in" || arg == "out" || arg == "safe") arg = (work_ / arg).string();
    }
    auto parsed = parse_args(absolute);
    EXPECT_TRUE(parsed && std::holds_alternative<RunConfig>(*parsed));
    return parsed ? std::get<RunConfig>(*parsed) : RunConfig{};
  }
};

// What a stopped run leaves in a folder.
const std::string kLeftover = ".tolvane-4242-0.tmp";

// A folder held as another run holds it, while this lives.
struct HeldFolder {
  explicit HeldFolder(const fs::path& path)
      : folder(testing::open_folder(path)), lock(brindel::FolderLock::acquire(folder)) {
    if (!lock || !lock->held()) throw std::runtime_error("cannot lock " + path.string());
  }
  brindel::OpenFolder folder;
  brindel::expected<brindel::FolderLock, brindel::IoError> lock;
};

// An environment variable set for the runs started while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// The tool run with flock as a network file system gives it (TOLVANE_FLOCK_SHIM); an
// address-sanitized tool lets the shim be loaded before its runtime.
struct NetworkLocks {
  ScopedVariable preload{"LD_PRELOAD", TOLVANE_FLOCK_SHIM};
  ScopedVariable asan{"ASAN_OPTIONS", "verify_asan_link_order=0"};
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
  const auto [want_out, want_safe] = reference_run();
  ASSERT_EQ(run(kArgs).status, 0);
  const RunConfig config = config_of(kArgs);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{20000, 20000};
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR) {
      ::_exit(2);
    }
    (void)run_steps(config, 1);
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

// A run that ends before it writes a table leaves the earlier results, their summary and
// their reports in both folders.
TEST_F(RunFolders, EarlierRecordsStayUntilATableIsReplaced) {
  const auto [want_out, want_safe] = reference_run();
  fs::remove(in() / "cohort_base.arrow");
  const ProcessResult r = run(kArgs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(differences(contents(out()), want_out), std::vector<std::string>{});
  EXPECT_EQ(differences(contents(safe()), want_safe), std::vector<std::string>{});
}

// A rerun over an earlier run's folders leaves both exactly as a run into empty folders
// does: the earlier report is gone before this run's first table, never examined as one.
TEST_F(RunFolders, ARerunReportsWhatARunIntoEmptyFoldersReports) {
  const auto [want_out, want_safe] = reference_run();
  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(differences(contents(out()), want_out), std::vector<std::string>{});
  EXPECT_EQ(differences(contents(safe()), want_safe), std::vector<std::string>{});
}

// Over the folders of a run that masked counts below 10, a run masking below 3 that is
// killed while it fills the safe-export folder (a file-size limit with its default action,
// set as the check starts), or fails there on an entry in the way, leaves no report in
// either folder: none vouches for copies it never saw. The copies made before are its own.
TEST_F(RunFolders, ARunStoppedWhileItCopiesLeavesNoEarlierReport) {
  std::vector<std::string> below_3 = kArgs;
  below_3.insert(below_3.end(), {"--disclosure-min-cell", "3"});
  const Contents want_safe = reference_run(below_3).second;
  std::vector<std::string> below_10 = kArgs;
  below_10.insert(below_10.end(), {"--disclosure-min-cell", "10"});
  const std::string ageband = "descriptive_ageband_by_scd.csv";  // the first copy
  ASSERT_NE(reference_run(below_10).second.at(ageband), want_safe.at(ageband));
  const RunConfig config = config_of(below_3);

  const auto killed = [&] {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      if (::setrlimit(RLIMIT_CORE, &no_core) != 0) ::_exit(2);
      (void)run_steps(config, 1, [](std::string_view stage, StepEvent event) {
        const rlimit limit{20000, 20000};  // the first copy fits, the second does not
        if (stage == "disclosure" && event == StepEvent::Start &&
            (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR)) {
          ::_exit(2);
        }
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  };
  const auto failed = [&] {
    // Copies go in name order: the ones before this name are written, then the run fails.
    fs::remove(safe() / "protocol_primary_outcomes.csv");
    fs::create_directory(safe() / "protocol_primary_outcomes.csv");
    const ProcessResult r = run(below_3);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: Csv(Io(Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }))\n");
  };
  for (const auto& [name, stop] :
       {std::pair<const char*, std::function<void()>>{"killed", killed}, {"failed", failed}}) {
    SCOPED_TRACE(name);
    reference_run(below_10);
    stop();
    for (const fs::path& folder : {out(), safe()}) {
      for (const char* record : {"disclosure_download_check.csv", "disclosure_download_check.json",
                                 "protocol_analysis_summary.md"}) {
        EXPECT_FALSE(fs::exists(folder / record)) << folder / record;
      }
    }
    EXPECT_EQ(slurp(safe() / ageband), want_safe.at(ageband));
  }
}

// Killed as the disclosure check starts, a run leaves the safe-export folder as the earlier
// run left it, copies and report together; the output folder holds no report to vouch for
// the new tables.
TEST_F(RunFolders, ARunStoppedBeforeItsFirstCopyLeavesTheSafeExportFolderAlone) {
  const auto [want_out, want_safe] = reference_run();
  const RunConfig config = config_of(kArgs);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)run_steps(config, 1, [](std::string_view stage, StepEvent event) {
      if (stage == "disclosure" && event == StepEvent::Start) ::raise(SIGKILL);
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(differences(contents(safe()), want_safe), std::vector<std::string>{});
  for (const char* name : {"disclosure_download_check.csv", "disclosure_download_check.json",
                           "protocol_analysis_summary.md"}) {
    EXPECT_FALSE(fs::exists(out() / name)) << name;
  }
}

// The output folder renamed aside, or removed, between two outputs of a run, while a second
// run makes a new folder of that name and goes through in it: the second run's folder holds
// its result alone, and a moved folder the whole result of the first run.
TEST_F(RunFolders, AFolderMovedMidRunKeepsItsOwnRun) {
  const auto args_of = [&](const std::string& seed) {
    return std::vector<std::string>{"--input-dir",       "in",
                                    "--output-dir",      "out",
                                    "--safe-export-dir", "out/safe_download",
                                    "--bootstrap-iter",  "20",
                                    "--bootstrap-seed",  seed};
  };
  // The first run goes in this process, with the folders' absolute paths (which its summary
  // shows), the second as a process of its own.
  RunConfig config = config_of(args_of("42"));
  config.safe_export_dir = work_ / "out" / "safe_download";
  const auto folders = [&] {
    return std::pair{contents(out()), contents(out() / "safe_download")};
  };
  fs::remove_all(out());
  ASSERT_TRUE(run_steps(config, 1));
  const auto [first_out, first_safe] = folders();
  fs::remove_all(out());
  ASSERT_EQ(run(args_of("7")).status, 0);
  const auto [second_out, second_safe] = folders();
  ASSERT_NE(first_safe, second_safe);

  struct Case {
    const char* name;
    bool moved;  // renamed aside, else removed
  };
  for (const Case c : {Case{"renamed aside", true}, Case{"removed", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out());
    fs::remove_all(work_ / "out.old");
    ProcessResult second;
    const Status first = run_steps(config, 1, [&](std::string_view stage, StepEvent event) {
      if (stage != "protocol models" || event != StepEvent::Start) return;
      if (c.moved) {
        fs::rename(out(), work_ / "out.old");
      } else {
        fs::remove_all(out());
      }
      second = run(args_of("7"));
    });
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(differences(contents(out()), second_out), std::vector<std::string>{});
    EXPECT_EQ(differences(contents(out() / "safe_download"), second_safe),
              std::vector<std::string>{});
    if (c.moved) {
      EXPECT_TRUE(first) << render_error(first.error());
      EXPECT_EQ(differences(contents(work_ / "out.old"), first_out), std::vector<std::string>{});
      EXPECT_EQ(differences(contents(work_ / "out.old" / "safe_download"), first_safe),
                std::vector<std::string>{});
    } else {
      ASSERT_FALSE(first);
      EXPECT_EQ(render_error(first.error()),
                "Csv(Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" }))");
    }
  }
}

// A folder another run holds ends the run at once, before it changes anything in either
// folder; the safe-export folder is not used when the check is switched off.
TEST_F(RunFolders, FolderInUseByAnotherRunIsRefusedBeforeAnythingChanges) {
  reference_run();
  write(out() / kLeftover, "partial");
  write(safe() / kLeftover, "partial");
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
    const HeldFolder held(c.locked);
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
  EXPECT_FALSE(fs::exists(out() / kLeftover));
  EXPECT_FALSE(fs::exists(safe() / kLeftover));
}

// Where flock locks only a regular file open for writing, as on a network file system, a
// folder in use still turns a second run away before it changes anything.
TEST_F(RunFolders, LocksHoldWhereOnlyFilesOpenForWritingCanBeLocked) {
  reference_run();
  const Contents before_out = contents(out());
  write(out() / kLeftover, "partial");
  {
    const HeldFolder held(out());
    const NetworkLocks network;
    const ProcessResult r = run(kArgs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: Io(Custom { kind: ResourceBusy, error: \"output folder out is in use by "
              "another run\" })\n");
  }
  EXPECT_TRUE(fs::exists(out() / kLeftover));
  const NetworkLocks network;
  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(out() / kLeftover));
  EXPECT_EQ(differences(contents(out()), before_out), std::vector<std::string>{});
}

// Where the file system offers no lock at all, runs are not kept apart, and a temporary file
// left in the folder stays: it may be another run's, still being written.
TEST_F(RunFolders, WithoutLocksRunsGoAheadAndLeaveTemporaryFiles) {
  const auto [want_out, want_safe] = reference_run();
  write(out() / kLeftover, "partial");
  const HeldFolder held(out());
  const NetworkLocks network;
  const ScopedVariable no_locks("TOLVANE_TEST_NO_LOCKS", "1");
  const ProcessResult r = run(kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  Contents with_leftover = want_out;
  with_leftover[kLeftover] = "partial";
  EXPECT_EQ(differences(contents(out()), with_leftover), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvane::testing
