#pragma once
// Runs the built tolvane binary in a scratch working directory and captures its standard
// output, standard error and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "brindel/src/folder_lock.hpp"

namespace tolvane::testing {

namespace fs = std::filesystem;

struct ProcessResult {
  int status = -1;  // exit status; -1 when the process did not exit
  int signal = 0;   // the signal that killed it, if one did
  std::string out;
  std::string err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file below `folder`, by path relative to it, with its bytes.
inline std::map<fs::path, std::string> files_below(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder)] = slurp(entry.path());
  }
  return files;
}

// Names directly in `folder`, sorted, but for the lock file every run leaves in the folders
// it writes into; none when the folder does not exist.
inline std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename() != brindel::FolderLock::kFileName) names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Where the tool's standard output goes.
enum class Stdout {
  Captured,  // a file, read back into ProcessResult::out
  Full,      // /dev/full, which refuses every write
  Closed,    // no standard output at all
  Unread,    // a pipe whose reading end is closed
};

// Resource limits of the child; RLIM_INFINITY leaves a limit as inherited.
struct ChildLimits {
  rlim_t file_bytes = RLIM_INFINITY;     // largest file it may write (RLIMIT_FSIZE)
  rlim_t address_space = RLIM_INFINITY;  // RLIMIT_AS
};

// Applies the limits that are set; false when one cannot be.
inline bool apply_limits(const ChildLimits& limits) {
  const auto set = [](int resource, rlim_t value) {
    if (value == RLIM_INFINITY) return true;
    const rlimit limit{value, value};
    return setrlimit(resource, &limit) == 0;
  };
  return set(RLIMIT_FSIZE, limits.file_bytes) && set(RLIMIT_AS, limits.address_space);
}

// Gives each signal its default action; false when one cannot have it.
inline bool default_actions(std::initializer_list<int> signals) {
  return std::ranges::all_of(signals, [](int s) { return signal(s, SIG_DFL) != SIG_ERR; });
}

// Standard output as a pipe nobody will ever read: both ends are made here and the reading
// one closed at once, so no process holds it.
inline int unread_pipe() {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  return ends[1];
}

// Keeps the first `cpus` CPUs of the calling thread's affinity mask (all when it has fewer),
// so a tool started from it runs that many workers.
inline bool keep_first_cpus(unsigned cpus) {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return false;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus > 0; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) {
      CPU_SET(cpu, &kept);
      --cpus;
    }
  }
  return sched_setaffinity(0, sizeof kept, &kept) == 0;
}

// A program to start: by its path, or through a descriptor of it held open (fexecve), which
// starts it also for a user who may not reach it by its path (a test's other user, where
// the build folder lies in root's home, of mode 0700).
struct Program {
  Program(std::string path) : path(std::move(path)) {}  // NOLINT: any path is one
  Program(const char* path) : path(path) {}             // NOLINT
  Program(std::string path, int fd) : path(std::move(path)), fd(fd) {}
  std::string path;  // also its name in its argument list
  int fd = -1;
};

// Runs `program` with `args` in `work_dir`; its two streams go through files in
// `capture_dir`. With `cpus` above 0 it runs on at most that many of the allowed CPUs.
// The child starts with the default action of SIGPIPE, SIGXFSZ and the signals that stop a
// run (death), whatever the test runner set, so the tool's own handling of them is what a
// test sees.
inline ProcessResult run_program(const Program& program, const std::vector<std::string>& args,
                                 const fs::path& work_dir, const fs::path& capture_dir,
                                 Stdout target = Stdout::Captured, unsigned cpus = 0,
                                 const ChildLimits& limits = {}) {
  const fs::path out_file = capture_dir / "stdout", err_file = capture_dir / "stderr";
  std::string name = program.path;
  std::vector<char*> argv;
  argv.push_back(name.data());
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = target == Stdout::Full ? open("/dev/full", O_WRONLY)
                    : target == Stdout::Unread
                        ? unread_pipe()
                        : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(work_dir.c_str()) != 0 || (cpus > 0 && !keep_first_cpus(cpus)) ||
        !default_actions({SIGPIPE, SIGXFSZ, SIGHUP, SIGINT, SIGTERM}) || !apply_limits(limits)) {
      _exit(127);
    }
    if (target == Stdout::Closed) close(1);
    if (program.fd >= 0) {
      fexecve(program.fd, argv.data(), environ);
    } else {
      execv(argv[0], argv.data());
    }
    _exit(126);
  }
  ProcessResult result;
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  if (target == Stdout::Captured) result.out = slurp(out_file);
  result.err = slurp(err_file);
  return result;
}

// Runs the built tool; see run_program.
inline ProcessResult run_tool(const std::vector<std::string>& args, const fs::path& work_dir,
                              const fs::path& capture_dir, Stdout target = Stdout::Captured,
                              unsigned cpus = 0, const ChildLimits& limits = {}) {
  return run_program(TOLVANE_BINARY, args, work_dir, capture_dir, target, cpus, limits);
}

// A fresh folder under the temporary directory; empty when it cannot be made.
inline fs::path make_scratch_dir() {
  std::string pattern = (fs::temp_directory_path() / "tolvane-process-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

class ScratchProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_scratch_dir();
    ASSERT_FALSE(root_.empty());
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs the binary with `args` in the scratch working directory.
  ProcessResult run(const std::vector<std::string>& args, Stdout target = Stdout::Captured,
                    unsigned cpus = 0, const ChildLimits& limits = {}) {
    return run_tool(args, work_, root_, target, cpus, limits);
  }

  fs::path root_;
  fs::path work_;
};

}  // namespace tolvane::testing
