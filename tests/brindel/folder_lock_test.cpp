#include "brindel/src/folder_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/brindel/child_process.hpp"
#include "tests/brindel/socket_entry.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace brindel {
namespace {

namespace fs = std::filesystem;

using testing::as_other_user;
using tolvane::testing::open_folder;

class FolderLockTest : public tolvane::testing::TempDirTest {
 protected:
  // "held", "free" (a lock that holds nothing), or the error's code.
  static std::string try_lock(const fs::path& folder) {
    const auto opened = OpenFolder::open(folder);
    if (!opened) return "open: " + std::to_string(opened.error().os_code);
    const auto lock = FolderLock::acquire(*opened);
    if (!lock) return "error " + std::to_string(lock.error().os_code) + " " + lock.error().message;
    return lock->held() ? "held" : "free";
  }
};

TEST_F(FolderLockTest, OneHolderAtATimeUntilItIsGone) {
  {
    const OpenFolder folder = open_folder(dir_);
    auto first = FolderLock::acquire(folder);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->held());
    const auto second = FolderLock::acquire(open_folder(dir_));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().os_code, EWOULDBLOCK);
    // Turned away, the second left the lock file as it was.
    EXPECT_EQ(first->still_held(), true);
    // Another folder is not held by it.
    fs::create_directory(dir_ / "sub");
    EXPECT_EQ(try_lock(dir_ / "sub"), "held");
  }
  EXPECT_EQ(try_lock(dir_), "held");
  // The lock file stays, empty, for the next holder.
  EXPECT_TRUE(fs::is_regular_file(dir_ / FolderLock::kFileName));
  EXPECT_EQ(fs::file_size(dir_ / FolderLock::kFileName), 0u);
}

// The lock belongs to the folder that was opened: moved aside it is still held, and a new
// folder made under the old name is free.
TEST_F(FolderLockTest, TheLockMovesWithTheFolder) {
  fs::create_directory(dir_ / "out");
  const OpenFolder folder = open_folder(dir_ / "out");
  const auto lock = FolderLock::acquire(folder);
  ASSERT_TRUE(lock && lock->held());
  fs::rename(dir_ / "out", dir_ / "out.old");
  fs::create_directory(dir_ / "out");
  EXPECT_EQ(try_lock(dir_ / "out.old"),
            "error " + std::to_string(EWOULDBLOCK) + " " + std::strerror(EWOULDBLOCK));
  EXPECT_EQ(try_lock(dir_ / "out"), "held");
}

// The system drops the lock of a process that is killed.
TEST_F(FolderLockTest, KilledHolderReleasesTheLock) {
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto folder = OpenFolder::open(dir_);
    const auto lock = FolderLock::acquire(*folder);
    const char held = lock && lock->held() ? 'y' : 'n';
    (void)::write(ready[1], &held, 1);
    char never = 0;
    (void)::read(hold[0], &never, 1);  // until killed
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  const auto busy = FolderLock::acquire(open_folder(dir_));
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().os_code, EWOULDBLOCK);
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(try_lock(dir_), "held");
  for (const int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);
}

// In a shared folder, a lock file another user made, which this user may only read, is
// locked all the same, and kept apart from its maker's lock; a folder this user may not
// write has no lock to take, made or not: its owner's runs never meet a lock of this
// user's there.
TEST_F(FolderLockTest, OtherUsersLockFileIsLockedReadOnly) {
  ::chmod(dir_.c_str(), 0777);
  ASSERT_EQ(try_lock(dir_), "held");  // makes the lock file, mode 0644 under umask 022
  ::chmod((dir_ / FolderLock::kFileName).c_str(), 0444);
  const std::string alone = as_other_user([&] { return try_lock(dir_); });
  if (alone == testing::kNoOtherUser) GTEST_SKIP() << alone;
  EXPECT_EQ(alone, "held");
  {
    const OpenFolder folder = open_folder(dir_);
    const auto lock = FolderLock::acquire(folder);
    ASSERT_TRUE(lock && lock->held());
    EXPECT_EQ(as_other_user([&] { return try_lock(dir_); }),
              "error " + std::to_string(EWOULDBLOCK) + " " + std::strerror(EWOULDBLOCK));
  }
  const std::string refused = "error " + std::to_string(EACCES) + " " + std::strerror(EACCES);
  fs::create_directory(dir_ / "closed");
  ::chmod((dir_ / "closed").c_str(), 0555);
  EXPECT_EQ(as_other_user([&] { return try_lock(dir_ / "closed"); }), refused);
  EXPECT_FALSE(fs::exists(dir_ / "closed" / FolderLock::kFileName));
  fs::create_directory(dir_ / "used");
  ASSERT_EQ(try_lock(dir_ / "used"), "held");
  ::chmod((dir_ / "used").c_str(), 0555);
  EXPECT_EQ(as_other_user([&] { return try_lock(dir_ / "used"); }), refused);
}

// Anything but a regular file at the lock file's name is refused as such, and left as it
// is, never opened: a device's driver would act on the open, and a FIFO's reader sees no
// writer come and go. A link is never followed out of the folder.
TEST_F(FolderLockTest, OtherEntriesAtTheLockFileNameAreRefused) {
  const fs::path lock_file = dir_ / FolderLock::kFileName;
  write("table.csv", "kept");
  std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"dangling link", [&] { fs::create_symlink("elsewhere", lock_file); }},
      {"link to a file", [&] { fs::create_symlink("table.csv", lock_file); }},
      {"folder", [&] { fs::create_directory(lock_file); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0); }},
      {"socket", [&] { testing::make_socket_entry(lock_file); }},
  };
  // Only root may make a device node: this one is the disk the folder is on.
  if (::geteuid() == 0) {
    cases.emplace_back("block device", [&] {
      struct stat folder {};
      ASSERT_EQ(::stat(dir_.c_str(), &folder), 0);
      ASSERT_EQ(::mknod(lock_file.c_str(), S_IFBLK | 0600, folder.st_dev), 0);
    });
  }
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove(lock_file);
    make();
    const fs::file_type type = fs::symlink_status(lock_file).type();
    const FileDescriptor reader(type == fs::file_type::fifo
                                    ? ::open(lock_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                    : -1);
    EXPECT_EQ(try_lock(dir_), "error 0 not a regular file");
    EXPECT_EQ(fs::symlink_status(lock_file).type(), type);
    if (reader.get() >= 0) {
      pollfd hung_up{reader.get(), POLLIN, 0};
      EXPECT_EQ(::poll(&hung_up, 1, 0), 0) << "the FIFO was opened";
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_EQ(read_file(dir_ / "table.csv"), "kept");
}

// A lock file removed, replaced or moved aside while its lock is held lets a second holder
// in: the first holder sees it the next time it asks, and never takes it for still held,
// not even once its file is back at the name, which the second holder then sees.
TEST_F(FolderLockTest, ALockWhoseFileLeftTheNameIsNoLongerHeld) {
  const fs::path lock_file = dir_ / FolderLock::kFileName;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"removed", [&] { fs::remove(lock_file); }},
      {"replaced",
       [&] {
         write("new.lock", "");
         fs::rename(dir_ / "new.lock", lock_file);
       }},
      {"moved aside", [&] { fs::rename(lock_file, dir_ / "old.lock"); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    fs::remove(dir_ / "old.lock");
    const OpenFolder folder = open_folder(dir_);
    const auto first = FolderLock::acquire(folder);
    ASSERT_TRUE(first && first->held());
    EXPECT_EQ(first->still_held(), true);
    change();
    EXPECT_EQ(first->still_held(), false);
    const auto second = FolderLock::acquire(open_folder(dir_));
    ASSERT_TRUE(second && second->held());
    EXPECT_EQ(second->still_held(), true);
    EXPECT_EQ(first->still_held(), false);
    if (fs::exists(dir_ / "old.lock")) {
      fs::rename(dir_ / "old.lock", lock_file);
      EXPECT_EQ(first->still_held(), false);
      EXPECT_EQ(second->still_held(), false);
    }
  }
}

// A folder copied with hard links shares its lock file with the original. The first holder
// of either gives its folder a lock file of its own, so the two are then locked apart, and
// leaves no temporary file.
TEST_F(FolderLockTest, AHardLinkedLockFileIsReplacedByTheFoldersOwn) {
  const auto inode = [](const fs::path& folder) {
    struct stat info {};
    ::stat((folder / FolderLock::kFileName).c_str(), &info);
    return std::pair{info.st_ino, info.st_nlink};
  };
  fs::create_directory(dir_ / "out");
  ASSERT_EQ(try_lock(dir_ / "out"), "held");
  fs::create_directory(dir_ / "copy");
  fs::create_hard_link(dir_ / "out" / FolderLock::kFileName, dir_ / "copy" / FolderLock::kFileName);
  const auto shared = inode(dir_ / "out");
  ASSERT_EQ(shared.second, 2u);
  {
    const OpenFolder copy = open_folder(dir_ / "copy");
    const auto lock = FolderLock::acquire(copy);
    ASSERT_TRUE(lock && lock->held());
    EXPECT_EQ(lock->still_held(), true);
    EXPECT_EQ(inode(dir_ / "out"), std::pair(shared.first, nlink_t{1}));
    EXPECT_NE(inode(dir_ / "copy").first, shared.first);
    EXPECT_EQ(inode(dir_ / "copy").second, 1u);
    EXPECT_EQ(try_lock(dir_ / "out"), "held");
    EXPECT_EQ(try_lock(dir_ / "copy"),
              "error " + std::to_string(EWOULDBLOCK) + " " + std::strerror(EWOULDBLOCK));
  }
  const auto names = open_folder(dir_ / "copy").names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{std::string(FolderLock::kFileName)});
}

}  // namespace
}  // namespace brindel
