/*
 * Tests FileReplacement and its helpers in a temporary folder. Writes stay out of the name until
 * commit, so abandoned or killed writers leave the old file. Links at the name are replaced, not
 * followed, while FIFOs, sockets and folders are refused. Temporaries are named apart even between
 * two process 1s. A folder's guard can veto each rename or removal, and only the exact temporary
 * shape counts as a leftover.
 */
#include "brindel/src/file_replacement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/brindel/child_process.hpp"
#include "tests/brindel/socket_entry.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace brindel {
namespace {

namespace fs = std::filesystem;

class FileReplacementTest : public tolvane::testing::TempDirTest {
 protected:
  // Sorted so comparisons do not depend on directory iteration order.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
    std::ranges::sort(found);
    return found;
  }
};

// An ASSERT in a helper ends only the helper, but a short write still fails the test.
void put(const FileReplacement& file, const std::string& text) {
  ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST_F(FileReplacementTest, NameHoldsTheOldFileUntilCommitAndNoneOfAnAbandonedOne) {
  const fs::path path = write("t.csv", "older and longer");
  {
    auto file = FileReplacement::create(path);
    ASSERT_TRUE(file.has_value());
    put(*file, "new");
    // Before commit, the name still reads the old text.
    EXPECT_EQ(read_file(path), "older and longer");
  }  // abandoned
  EXPECT_EQ(read_file(path), "older and longer");
  // Dropping the uncommitted replacement at scope end left no temporary behind.
  EXPECT_EQ(names(), std::vector<std::string>{"t.csv"});

  // umask 027 applied to a new file's 0666 gives 0640, which the committed file must carry; it is
  // restored right after create.
  const mode_t saved_umask = ::umask(027);
  auto file = FileReplacement::create(path);
  ::umask(saved_umask);
  ASSERT_TRUE(file.has_value());
  put(*file, "new");
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"t.csv"});
  // The mode of a new file, not the 0600 of a temporary one.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A name with no earlier file, committed with nothing written, becomes an empty file.
  auto fresh = FileReplacement::create(dir_ / "fresh.json");
  ASSERT_TRUE(fresh.has_value());
  ASSERT_TRUE(fresh->commit().has_value());
  EXPECT_EQ(read_file(dir_ / "fresh.json"), "");
}

// A link at the name is replaced by the new file; whatever it led to stays as it was.
TEST_F(FileReplacementTest, LinksAtTheNameAreReplacedNotWrittenThrough) {
  const fs::path target = write("target.csv", "unmasked");
  struct Case {
    const char* name;
    fs::path link_to;
  };
  const Case cases[] = {
      {"link to a file", target},
      {"dangling link", dir_ / "nowhere.csv"},
      {"link to a device", "/dev/null"},
      {"link to a folder", dir_ / "sub"},
  };
  fs::create_directory(dir_ / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir_ / "link.csv";
    // Clears the previous case's result, which is by now a regular file.
    fs::remove(link);
    fs::create_symlink(c.link_to, link);
    auto file = FileReplacement::create(link);
    ASSERT_TRUE(file.has_value());
    put(*file, "masked");
    ASSERT_TRUE(file->commit().has_value());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), "masked");
  }
  // The link targets are untouched: the file keeps its text, nothing appears where the dangling
  // link pointed, and the folder stays empty.
  EXPECT_EQ(read_file(target), "unmasked");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.csv"));
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
}

TEST_F(FileReplacementTest, NamesHeldByOtherEntriesAreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       fs::file_type::fifo},
      {"socket", [](const fs::path& p) { testing::make_socket_entry(p); }, fs::file_type::socket},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "entry.csv";
    fs::remove(path);
    c.make(path);
    const auto file = FileReplacement::create(path);
    ASSERT_FALSE(file.has_value());
    // A folder fails at the system with EISDIR; FIFO and socket are stopped by a type check with
    // its own message.
    if (c.type == fs::file_type::directory) {
      EXPECT_EQ(file.error().os_code, EISDIR);
    } else {
      EXPECT_EQ(file.error().kind, IoError::Kind::InvalidInput);
      EXPECT_EQ(file.error().message, "not a regular file");
    }
    // symlink_status confirms the entry is unchanged, and the name list shows no temporary.
    EXPECT_EQ(fs::symlink_status(path).type(), c.type);
    EXPECT_EQ(names(), std::vector<std::string>{"entry.csv"});
  }
  // A missing parent folder fails with the system's ENOENT.
  const auto missing_folder = FileReplacement::create(dir_ / "gone" / "t.csv");
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error().os_code, ENOENT);
}

// Removing an earlier output takes what a replacement would replace, and nothing else: a
// link goes, what it leads to stays.
TEST_F(FileReplacementTest, RemovesOnlyWhatAReplacementWouldReplace) {
  const fs::path target = write("target.md", "kept");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool removed;
  };
  // Regular files and links of any kind go; FIFOs and folders stay, yet removal reports success
  // for them too.
  const Case cases[] = {
      {"regular file", [&](const fs::path& p) { write(p.filename(), "old"); }, true},
      {"link", [&](const fs::path& p) { fs::create_symlink(target, p); }, true},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, true},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "summary.md";
    fs::remove(path);
    c.make(path);
    ASSERT_TRUE(remove_replaceable(path).has_value());
    // symlink_status looks at the entry itself, so a removed link is not mistaken for its existing
    // target.
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c.removed);
  }
  EXPECT_EQ(read_file(target), "kept");
  // An absent name counts as success, but a path through a regular file fails with ENOTDIR.
  EXPECT_TRUE(remove_replaceable(dir_ / "absent.md").has_value());
  const auto below_a_file = remove_replaceable(target / "x.md");
  ASSERT_FALSE(below_a_file.has_value());
  EXPECT_EQ(below_a_file.error().os_code, ENOTDIR);
}

TEST_F(FileReplacementTest, FailedRenameLeavesTheNameAndNoTemporary) {
  const fs::path path = dir_ / "t.csv";
  auto file = FileReplacement::create(path);
  ASSERT_TRUE(file.has_value());
  put(*file, "new");
  // The folder appears between create and commit, so only the rename meets it; the folder and its
  // content must survive, and the temporary must be gone.
  fs::create_directory(path);  // appears after the check
  fs::create_directory(path / "inside");
  const auto committed = file->commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_TRUE(committed.error().is_os_error());
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  EXPECT_EQ(names(), std::vector<std::string>{"t.csv"});
}

// A process killed between writing and renaming: the name keeps the old file, and what it
// left is recognised and cleared, with nothing else.
TEST_F(FileReplacementTest, KilledWriterLeavesTheOldFileAndAClearableTemporary) {
  const fs::path path = write("t.csv", "whole");
  // Two decoys: a file whose name misses the temporary shape, and a folder whose name has it;
  // clearing must keep both.
  write(".tolvane-notes.tmp", "the user's");
  fs::create_directory(dir_ / ".tolvane-1-2.tmp");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child writes part of the contents and kills itself before commit; _exit is reached only if
  // raise returns.
  if (child == 0) {
    auto file = FileReplacement::create(path);
    if (file) (void)::write(file->fd(), "cut", 3);
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_file(path), "whole");
  std::vector<std::string> left;
  for (const std::string& name : names()) {
    // The folder decoy has the shape but is excluded by type, leaving just the killed writer's
    // temporary.
    if (is_replacement_temporary(name) && fs::is_regular_file(dir_ / name)) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(fs::path(left[0]).extension(), ".tmp");

  // Clearing removes only that temporary, keeping both decoys and the intact target.
  remove_leftover_temporaries(tolvane::testing::open_folder(dir_));
  EXPECT_EQ(names(), (std::vector<std::string>{".tolvane-1-2.tmp", ".tolvane-notes.tmp", "t.csv"}));
}

// Processes 1 of two PID namespaces (two containers' entry points) share their process id,
// and, forked from one state, all else: still their temporary files are named apart, so
// that neither can put the other's in place, and are cleared as any stopped run's.
TEST_F(FileReplacementTest, TemporaryNamesOfTwoProcesses1Differ) {
  std::vector<std::string> made;
  for (const char* folder : {"a", "b"}) {
    fs::create_directory(dir_ / folder);
    // Each child is process 1 of its own namespace and lists its folder while the uncommitted
    // replacement is still open.
    made.push_back(testing::as_process_1([&] {
      auto file = FileReplacement::create(dir_ / folder / "t.csv");
      if (!file) return "error: " + file.error().message;
      std::string listed = std::to_string(::getpid());
      for (const auto& entry : fs::directory_iterator(dir_ / folder)) {
        listed += " " + entry.path().filename().string();
      }
      return listed;
    }));
  }
  // Where namespaces cannot be made, the test is skipped rather than failed.
  if (made[0] == testing::kNoPidNamespace) GTEST_SKIP() << made[0];
  for (const std::string& listed : made) {
    ASSERT_TRUE(listed.starts_with("1 .tolvane-1-")) << listed;
    EXPECT_TRUE(is_replacement_temporary(listed.substr(2))) << listed;
  }
  // Both pids are 1, so the listings differ only if the temporary names do.
  EXPECT_NE(made[0], made[1]);
}

// A folder's guard is asked, with the name, just before each rename and removal there, when
// the new file is whole; a refusal leaves the name as it was and no temporary file.
TEST_F(FileReplacementTest, TheFoldersGuardIsAskedBeforeEachChange) {
  write("t.csv", "old");
  write("summary.md", "old");
  OpenFolder folder = tolvane::testing::open_folder(dir_);
  std::vector<std::string> asked;
  bool refuse = false;
  // Records each name asked about and checks that the old text is still in place at that moment.
  folder.guard([&](const fs::path& name) -> brindel::expected<void, IoError> {
    asked.push_back(name.string());
    EXPECT_EQ(read_file(dir_ / name), "old");
    EXPECT_EQ(names().size(), name == "t.csv" ? 3u : 2u);  // the whole new file beside it
    if (refuse) return brindel::fail(IoError::general("refused"));
    return {};
  });
  // The refused pass runs first; it changes nothing, so the allowed pass starts from the same old
  // files.
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "allowed");
    refuse = refused;
    auto file = FileReplacement::create(folder.file("t.csv"));
    ASSERT_TRUE(file);
    put(*file, "new");
    const auto committed = file->commit();
    // Removal follows the commit in both passes, so each pass asks about t.csv, then summary.md.
    const auto removed = remove_replaceable(folder.file("summary.md"));
    EXPECT_EQ(committed.has_value(), !refused);
    EXPECT_EQ(removed.has_value(), !refused);
    if (refused) {
      EXPECT_EQ(committed.error().message, "refused");
    }
    EXPECT_EQ(read_file(dir_ / "t.csv"), refused ? "old" : "new");
    EXPECT_EQ(names(), refused ? (std::vector<std::string>{"summary.md", "t.csv"})
                               : std::vector<std::string>{"t.csv"});
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"t.csv", "summary.md", "t.csv", "summary.md"}));
  // Nothing to remove asks nothing.
  ASSERT_TRUE(remove_replaceable(folder.file("summary.md")));
  EXPECT_EQ(asked.size(), 4u);
}

TEST(ReplacementTemporaryName, OnlyTheGivenShape) {
  // Only a leading dot, tolvane, two non-empty number parts and a final .tmp pass; a missing part,
  // a stray letter or an extra suffix fails.
  const std::pair<const char*, bool> cases[] = {
      {".tolvane-123-0.tmp", true},    {".tolvane-1-99999.tmp", true},
      {".tolvane-123.tmp", false},     {".tolvane--1.tmp", false},
      {".tolvane-1-.tmp", false},      {"tolvane-1-2.tmp", false},
      {".tolvane-1-2.tmp.csv", false}, {".tolvane-1-2x.tmp", false},
      {".tolvane-notes.tmp", false},   {"t.csv", false},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(is_replacement_temporary(name), expected) << name;
}

}  // namespace
}  // namespace brindel
