// The run's two folders against what an earlier, a stopped or a simultaneous run, or a
// neighbour, left in them: links at output names, temporary files, an earlier summary, locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "brindel/src/file_replacement.hpp"
#include "brindel/src/folder_lock.hpp"
#include "tests/brindel/child_process.hpp"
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

// A program on the search path, or empty.
fs::path find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::string_view folder = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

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

  // The example run into out and out/safe_download with a seed of its own, so that two runs'
  // results differ.
  static std::vector<std::string> seeded_args(const std::string& seed) {
    return {"--input-dir",       "in",
            "--output-dir",      "out",
            "--safe-export-dir", "out/safe_download",
            "--bootstrap-iter",  "20",
            "--bootstrap-seed",  seed};
  }

  // Why a run cannot be process 1 of a PID namespace of its own here (by `unshare --pid
  // --fork`); empty where it can.
  std::string no_pid_namespace() {
    const fs::path unshare = find_program("unshare");
    if (unshare.empty()) return "unshare is not installed";
    const ProcessResult probe =
        run_program(unshare.string(), {"--pid", "--fork", "true"}, work_, root_);
    return probe.status == 0 ? "" : "no PID namespace can be made here: " + probe.err;
  }

  // Why runs cannot have a mount namespace of their own with private propagation here (by
  // `unshare --mount --propagation private`); empty where they can.
  std::string no_private_mounts() {
    const ProcessResult probe =
        run_program(find_program("unshare").string(),
                    {"--mount", "--propagation", "private", "true"}, work_, root_);
    if (probe.status == 0) return "";
    return (root_is_a_mount_point() ? "no mount namespace can be made here: "
                                    : "/ is not a mount point here (a chroot into a folder), and "
                                      "unshare sets the propagation of the mount at /: ") +
           probe.err;
  }
  // Whether /proc/self/mountinfo lists a mount at /, or cannot be read.
  static bool root_is_a_mount_point() {
    std::istringstream mounts(slurp("/proc/self/mountinfo"));
    bool listed = false;
    for (std::string line; std::getline(mounts, line); listed = true) {
      std::istringstream fields(line);
      std::string id, parent, device, root, mount_point;
      if (fields >> id >> parent >> device >> root >> mount_point && mount_point == "/") {
        return true;
      }
    }
    return !listed;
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
  const auto args_of = seeded_args;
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

// What a user may not do in a folder ends the run at once, for another user as for the
// owner: before any input is read, with the folders as they were, and without a lock
// (the owner's own run, holding the folder, does not turn this one away as busy).
TEST_F(RunFolders, AFolderThisUserMayNotUseIsRefusedBeforeAnythingChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the tool as another user";
  reference_run();
  const Contents before_out = contents(out());
  const Contents before_safe = contents(safe());
  // The other user must reach the folders and write its two streams.
  fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
  const fs::path capture = root_ / "capture";
  fs::create_directory(capture);
  fs::permissions(capture, fs::perms::all);
  // Started through a descriptor opened here, so that the build folder need not be within
  // the other user's reach (a checkout in root's home, mode 0700).
  const brindel::FileDescriptor tool(::open(TOLVANE_BINARY, O_RDONLY | O_CLOEXEC));
  ASSERT_GE(tool.get(), 0);
  const std::string refused =
      "Error: Io(Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" })\n";
  struct Case {
    const char* name;
    fs::perms out_mode;
    fs::perms safe_mode;
    std::vector<std::string> extra_args;
    std::string failure_line;  // empty: the run goes through
    bool held_by_owner = false;
  };
  using enum fs::perms;
  const fs::perms root_only = owner_all | group_read | group_exec | others_read | others_exec;
  const fs::perms not_listed = owner_all | group_write | group_exec | others_write | others_exec;
  const Case cases[] = {
      {"safe-export folder not writable", all, root_only, {}, refused},
      {"output folder not writable", root_only, all, {}, refused},
      {"output folder not writable, held by its owner", root_only, all, {}, refused, true},
      {"output folder not writable, an input missing", root_only, all, {}, refused},
      {"output folder of root's group", owner_all | group_all, all, {}, refused},
      {"output folder not listable, disclosure check on", not_listed, all, {}, refused},
      {"output folder not listable, check off",
       not_listed,
       root_only,
       {"--skip-disclosure-check"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(out(), c.out_mode);
    fs::permissions(safe(), c.safe_mode);
    const bool input_missing = std::string(c.name).ends_with("an input missing");
    if (input_missing) fs::rename(in() / "cohort_base.arrow", work_ / "cohort_base.arrow");
    std::optional<HeldFolder> held;
    if (c.held_by_owner) held.emplace(out());
    std::vector<std::string> args = kArgs;
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const std::string outcome = brindel::testing::as_other_user([&] {
      const ProcessResult r = run_program({TOLVANE_BINARY, tool.get()}, args, work_, capture);
      return std::to_string(r.status) + " " + r.err;
    });
    if (outcome == brindel::testing::kNoOtherUser) GTEST_SKIP() << outcome;
    held.reset();
    if (input_missing) fs::rename(work_ / "cohort_base.arrow", in() / "cohort_base.arrow");
    fs::permissions(out(), root_only);
    fs::permissions(safe(), root_only);
    if (c.failure_line.empty()) {
      EXPECT_EQ(outcome, "0 ");
      continue;
    }
    EXPECT_EQ(outcome, "1 " + c.failure_line);
    EXPECT_EQ(differences(contents(out()), before_out), std::vector<std::string>{});
    EXPECT_EQ(differences(contents(safe()), before_safe), std::vector<std::string>{});
  }
}

// The lock file removed (a clean-up of stale-looking files), replaced (a file renamed over
// it) or moved away and back while a run holds it, between two of its files or with one of
// them written and not yet in place, lets a second run in. That run goes through and the
// folder holds its whole result; the first ends at its next change there with one line
// naming its lock file. A run that lost its output folder's lock copies nothing into its
// safe-export folder: the copies would be the other run's tables.
TEST_F(RunFolders, ALockFileRemovedReplacedOrMovedMidRunEndsThatRun) {
  const auto args = [](const char* output, const char* safe_export, const char* seed) {
    return std::vector<std::string>{"--input-dir",       "in",        "--output-dir",     output,
                                    "--safe-export-dir", safe_export, "--bootstrap-iter", "20",
                                    "--bootstrap-seed",  seed};
  };
  // The first run goes in this process, the second as a process of its own.
  const RunConfig config = config_of(args("out", "safe", "42"));
  const auto clear = [&] {
    for (const char* folder : {"out", "safe", "out_b", "safe_b"}) fs::remove_all(work_ / folder);
  };
  clear();
  ASSERT_EQ(run(args("out", "safe_b", "7")).status, 0);
  const Contents second_out = contents(out());
  const Contents second_safe = contents(work_ / "safe_b");

  enum class Change { Removed, Replaced, MovedAwayAndBack };
  struct Case {
    const char* name;
    std::string at;  // the stage, or the output about to be put in place
    StepEvent event;
    bool safe_export;  // the safe-export folder's lock file goes, else the output folder's
    Change change;
  };
  const std::string table = "protocol_primary_outcomes.csv";
  const Case cases[] = {
      {"removed between two files", "protocol models", StepEvent::Start, false, Change::Removed},
      {"replaced between two files", "protocol models", StepEvent::Start, false, Change::Replaced},
      {"moved away and back between two files", "protocol models", StepEvent::Start, false,
       Change::MovedAwayAndBack},
      {"removed in the middle of a file", table, StepEvent::OutputChange, false, Change::Removed},
      {"replaced in the middle of a file", table, StepEvent::OutputChange, false, Change::Replaced},
      {"moved away and back in the middle of a file", table, StepEvent::OutputChange, false,
       Change::MovedAwayAndBack},
      {"removed before the first copy", "disclosure", StepEvent::Start, false, Change::Removed},
      {"moved away and back before the first copy", "disclosure", StepEvent::Start, false,
       Change::MovedAwayAndBack},
      {"the safe-export folder's, removed", "disclosure", StepEvent::Start, true, Change::Removed},
      {"the safe-export folder's, moved away and back", "disclosure", StepEvent::Start, true,
       Change::MovedAwayAndBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    // The second run shares only the folder whose lock file goes.
    const auto second_args =
        c.safe_export ? args("out_b", "safe", "7") : args("out", "safe_b", "7");
    const fs::path lock_file = (c.safe_export ? safe() : out()) / brindel::FolderLock::kFileName;
    ProcessResult second;
    bool met = false;
    const Status first = run_steps(config, 1, [&](std::string_view stage, StepEvent event) {
      if (met || stage != c.at || event != c.event) return;
      met = true;
      switch (c.change) {
        case Change::Removed:
          fs::remove(lock_file);
          second = run(second_args);
          break;
        case Change::Replaced:
          write(work_ / "new.lock", "");
          fs::rename(work_ / "new.lock", lock_file);
          second = run(second_args);
          break;
        case Change::MovedAwayAndBack:
          fs::rename(lock_file, work_ / "away.lock");
          second = run(second_args);
          fs::rename(work_ / "away.lock", lock_file);
          break;
      }
    });
    ASSERT_TRUE(met);
    EXPECT_EQ(second.status, 0) << second.err;
    ASSERT_FALSE(first);
    EXPECT_EQ(render_error(first.error()),
              "Io(Custom { kind: Other, error: \"" + lock_file.string() +
                  " was removed, replaced or changed during the run\" })");
    if (c.safe_export) {
      EXPECT_EQ(differences(contents(safe()), second_safe), std::vector<std::string>{});
    } else {
      EXPECT_EQ(differences(contents(out()), second_out), std::vector<std::string>{});
      EXPECT_EQ(differences(contents(work_ / "safe_b"), second_safe), std::vector<std::string>{});
      EXPECT_EQ(entries(safe()), std::vector<std::string>{});
    }
  }
}

// A lock file changed while a run holds it, by a change of its mode or a new link (a copy of
// the folder made with hard links), cannot be told from one moved away and back: the run
// ends at its next change there the same way, naming it.
TEST_F(RunFolders, ALockFileChangedMidRunEndsThatRun) {
  const RunConfig config = config_of(kArgs);
  const fs::path lock_file = out() / brindel::FolderLock::kFileName;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"mode changed",
       [&] { fs::permissions(lock_file, fs::perms::owner_read | fs::perms::owner_write); }},
      {"linked", [&] { fs::create_hard_link(lock_file, work_ / "copy.lock"); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(out());
    fs::remove_all(safe());
    fs::remove(work_ / "copy.lock");
    const Status run = run_steps(config, 1, [&](std::string_view stage, StepEvent event) {
      if (stage == "protocol models" && event == StepEvent::Start) change();
    });
    ASSERT_FALSE(run);
    EXPECT_EQ(render_error(run.error()),
              "Io(Custom { kind: Other, error: \"" + lock_file.string() +
                  " was removed, replaced or changed during the run\" })");
    EXPECT_FALSE(fs::exists(out() / "protocol_primary_outcomes.csv"));
  }
}

// A folder copied with hard links (a cheap snapshot) shares the lock file of the original;
// the first run into either gives its folder a lock file of its own, so from then on a run
// into one never turns away a run into the other. The original keeps its tables.
TEST_F(RunFolders, AHardLinkedCopyOfAFolderIsAFolderOfItsOwn) {
  reference_run();
  const Contents before = contents(out());
  fs::copy(out(), work_ / "snap",
           fs::copy_options::recursive | fs::copy_options::create_hard_links);
  const auto links = [&](const fs::path& folder) {
    return fs::hard_link_count(folder / brindel::FolderLock::kFileName);
  };
  ASSERT_EQ(links(out()), 2u);
  const auto into = [](const char* folder) {
    return std::vector<std::string>{"--input-dir",       "in",
                                    "--output-dir",      folder,
                                    "--safe-export-dir", std::string(folder) + "_safe",
                                    "--bootstrap-iter",  "20"};
  };
  const ProcessResult r = run(into("snap"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(links(out()), 1u);
  EXPECT_EQ(links(work_ / "snap"), 1u);
  // Runs replace files by renaming, never write into the linked ones.
  EXPECT_EQ(differences(contents(out()), before), std::vector<std::string>{});
  for (const auto& [folder, other] : {std::pair{"out", "snap"}, std::pair{"snap", "out"}}) {
    SCOPED_TRACE(folder);
    const HeldFolder held(work_ / other);
    const ProcessResult r = run(into(folder));
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Anything but a regular file at a lock file's name ends the run at the start, naming it,
// and is left there, never opened: a FIFO's reader sees no writer come and go.
TEST_F(RunFolders, ALockFileThatIsNoFileIsNamed) {
  struct Case {
    const char* name;
    fs::path folder;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"dangling link", out(), [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
      {"link to a file", out(),
       [](const fs::path& p) { fs::create_symlink("../in/cohort_base.arrow", p); }},
      {"folder", out(), [](const fs::path& p) { fs::create_directory(p); }},
      {"FIFO", safe(), [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out());
    fs::remove_all(safe());
    fs::create_directory(c.folder);
    const fs::path lock_file = c.folder / brindel::FolderLock::kFileName;
    c.make(lock_file);
    const brindel::FileDescriptor reader(
        fs::is_fifo(fs::symlink_status(lock_file))
            ? ::open(lock_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
            : -1);
    const ProcessResult r = run(kArgs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Io(Custom { kind: InvalidInput, error: \"" +
                         c.folder.filename().string() +
                         "/.tolvane.lock is not a regular file\" })\n");
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock_file)));
    EXPECT_TRUE(entries(c.folder).empty());
    if (reader.get() >= 0) {
      pollfd hung_up{reader.get(), POLLIN, 0};
      EXPECT_EQ(::poll(&hung_up, 1, 0), 0) << "the FIFO was opened";
    }
  }
}

// Where /proc is not mounted (a chroot without it), a lock file that is there cannot be
// opened as the file looked at: the run ends at the start, naming it, and changes nothing.
TEST_F(RunFolders, WithoutProcALockFileThereEndsTheRunAtTheStart) {
  const auto [want_out, want_safe] = reference_run();
  const std::string outcome = brindel::testing::in_child([&] {
    auto parsed = parse_args(kArgs);
    if (!parsed || !std::holds_alternative<RunConfig>(*parsed)) return std::string("no config");
    if (::chroot(work_.c_str()) != 0 || ::chdir("/") != 0) {
      return "no chroot: " + std::string(std::strerror(errno));
    }
    const Status run = run_steps(std::get<RunConfig>(*parsed), 1);
    return run ? std::string("went through") : render_error(run.error());
  });
  if (outcome.starts_with("no chroot")) GTEST_SKIP() << outcome;
  EXPECT_EQ(outcome,
            "Io(Custom { kind: Other, error: \"out/.tolvane.lock cannot be opened where /proc is "
            "not mounted\" })");
  EXPECT_EQ(differences(contents(out()), want_out), std::vector<std::string>{});
  EXPECT_EQ(differences(contents(safe()), want_safe), std::vector<std::string>{});
}

// Stopped runs' temporary files in the safe-export folder, with the process id of a run that
// is process 1 of a PID namespace (in a container every run is), are no sign that it is the
// output folder: such a run goes through, and removes them.
TEST_F(RunFolders, LeftoversOfARunAsProcess1AreNoSignOfTheOutputFolder) {
  if (const std::string why = no_pid_namespace(); !why.empty()) GTEST_SKIP() << why;
  const auto [want_out, want_safe] = reference_run();
  for (const char* name : {".tolvane-1-0.tmp", ".tolvane-1-1.tmp", ".tolvane-2-0.tmp"}) {
    write(safe() / name, "");
  }
  std::vector<std::string> args = {"--pid", "--fork", "--", TOLVANE_BINARY};
  args.insert(args.end(), kArgs.begin(), kArgs.end());
  const ProcessResult r = run_program(find_program("unshare").string(), args, work_, root_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(differences(contents(out()), want_out), std::vector<std::string>{});
  EXPECT_EQ(differences(contents(safe()), want_safe), std::vector<std::string>{});
}

// Ctrl-C (SIGINT), `kill` (SIGTERM) or a hang-up (SIGHUP) as a run is about to put its
// first output in place ends it there, as process 1 of a PID namespace (a container's entry
// point, which the kernel spares every signal it does not handle) as elsewhere: the earlier
// tables stay, without the earlier summary, beside one temporary file. Only the status
// differs, since process 1 cannot die by a signal: it exits with the one a shell shows for a
// process that did. No two of the runs that were process 1 left temporary files of one name.
TEST_F(RunFolders, AStoppedRunEndsThereAlsoAsProcess1) {
  if (const std::string why = no_pid_namespace(); !why.empty()) GTEST_SKIP() << why;
  reference_run();
  const Contents earlier_safe = contents(safe());
  Contents kept = contents(out());
  for (const char* record :
       {kSummaryFile, "disclosure_download_check.csv", "disclosure_download_check.json"}) {
    ASSERT_EQ(kept.erase(record), 1u) << record;
  }
  fs::copy(out(), work_ / "earlier", fs::copy_options::recursive);
  // The tool, made to send itself the signal as it is about to put its first output in place:
  // TOLVANE_STOP_SHIM, preloaded into the tool alone (an address-sanitized one lets it be
  // loaded before its runtime).
  const auto stopped_run = [&](int signal, bool process_1) {
    const fs::path env = find_program("env");
    std::vector<std::string> command = {
        std::string("LD_PRELOAD=") + TOLVANE_STOP_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
        "TOLVANE_TEST_STOP_SIGNAL=" + std::to_string(signal), TOLVANE_BINARY};
    command.insert(command.end(), kArgs.begin(), kArgs.end());
    if (!process_1) return run_program(env.string(), command, work_, root_);
    command.insert(command.begin(), {"--pid", "--fork", "--", env.string()});
    return run_program(find_program("unshare").string(), command, work_, root_);
  };
  std::set<std::string> names_as_process_1;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    std::vector<std::string> temporaries;  // the bytes of each run's
    for (const bool process_1 : {false, true}) {
      SCOPED_TRACE(process_1 ? "process 1" : "outside a PID namespace");
      fs::remove_all(out());
      fs::copy(work_ / "earlier", out(), fs::copy_options::recursive);
      const ProcessResult r = stopped_run(signal, process_1);
      EXPECT_EQ(r.status, process_1 ? 128 + signal : -1) << r.err;
      EXPECT_EQ(r.signal, process_1 ? 0 : signal);
      EXPECT_EQ(r.out + r.err, "");
      Contents left = contents(out());
      std::erase_if(left, [&](const auto& entry) {
        if (!brindel::is_replacement_temporary(entry.first)) return false;
        temporaries.push_back(entry.second);
        if (process_1) names_as_process_1.insert(entry.first);
        return true;
      });
      EXPECT_EQ(differences(left, kept), std::vector<std::string>{});
      EXPECT_EQ(differences(contents(safe()), earlier_safe), std::vector<std::string>{});
    }
    ASSERT_EQ(temporaries.size(), 2u);
    EXPECT_EQ(temporaries[0], temporaries[1]);
  }
  EXPECT_EQ(names_as_process_1.size(), 3u);
  for (const std::string& name : names_as_process_1) {
    EXPECT_TRUE(name.starts_with(".tolvane-1-")) << name;
  }
}

// The output folder given again through a FUSE mirror of it (bindfs, where installed), as
// through a network mount of a local folder: another device and other inode numbers, the
// same folder. The mirror remembers for ten minutes that a name was absent, as caches of
// failed look-ups do. The runs go one after the other through one mirror, each as process 1
// of a PID namespace of its own (as in a container, so their process ids repeat): a run
// into another output folder that looks into the mirrored folder goes through; then that
// folder given as both, once through the mirror, is refused before anything in it changes.
// The mirror lives in a mount and process namespace of the runs' own, so it goes with them.
TEST_F(RunFolders, TheOutputFolderThroughAFuseMirrorIsRefused) {
  const fs::path unshare = find_program("unshare");
  const fs::path bindfs = find_program("bindfs");
  if (bindfs.empty() || unshare.empty()) GTEST_SKIP() << "bindfs or unshare is not installed";
  if (const std::string why = no_private_mounts(); !why.empty()) GTEST_SKIP() << why;
  const Contents want_safe = reference_run().second;
  fs::create_directories(work_ / "real" / "x");
  fs::create_directory(work_ / "mirror");
  // The output and safe-export folder of each run, in order.
  const std::vector<std::string> runs = {"real/y",   "mirror/x", "real/x",
                                         "mirror/x", "mirror/x", "real/x/"};
  std::string tool_args;
  for (const std::string& arg : kArgs) tool_args += " " + arg;
  // Run n leaves its exit status and standard error in the scratch folder as n.status and
  // n.err.
  const std::string script =
      "\"$0\" -o negative_timeout=600 real mirror || exit 125\n"
      "tool=$1; shift; n=0\n"
      "while [ $# -gt 0 ]; do\n"
      "  unshare --pid --fork -- \"$tool\"" +
      tool_args +
      " --output-dir \"$1\" --safe-export-dir \"$2\" >/dev/null 2>\"../$n.err\"\n"
      "  echo $? >\"../$n.status\"; n=$((n + 1)); shift 2\n"
      "done\n";
  std::vector<std::string> args = {"--mount", "--pid", "--fork",      "--propagation",
                                   "private", "--",    "/bin/sh",     "-c",
                                   script,    bindfs,  TOLVANE_BINARY};
  args.insert(args.end(), runs.begin(), runs.end());
  const ProcessResult all = run_program(unshare.string(), args, work_, root_);
  if (all.status == 125) {
    GTEST_SKIP() << "no FUSE mirror can be mounted here: " << all.err;
  }
  ASSERT_EQ(all.status, 0) << all.err;
  const auto outcome = [&](int n) {
    return slurp(root_ / (std::to_string(n) + ".status")) +
           slurp(root_ / (std::to_string(n) + ".err"));
  };
  EXPECT_EQ(outcome(0), "0\n");
  const std::string refused =
      "1\nError: InvalidArgument(\"--safe-export-dir must not be the output folder\")\n";
  EXPECT_EQ(outcome(1), refused);
  EXPECT_EQ(outcome(2), refused);
  EXPECT_EQ(differences(contents(work_ / "real" / "x"), want_safe), std::vector<std::string>{});
  EXPECT_TRUE(entries(work_ / "mirror").empty());
}

}  // namespace
}  // namespace tolvane::testing
