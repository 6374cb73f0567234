#include "brindel/src/folder_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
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
  // "held", "free" (a lock that holds nothing), or the error's code and text.
  static std::string try_lock(const OpenFolder& folder) {
    const auto lock = FolderLock::acquire(folder);
    if (!lock) return "error " + std::to_string(lock.error().os_code) + " " + lock.error().message;
    return lock->held() ? "held" : "free";
  }
  static std::string try_lock(const fs::path& folder) {
    const auto opened = OpenFolder::open(folder);
    if (!opened) return "open: " + std::to_string(opened.error().os_code);
    return try_lock(*opened);
  }

  // The outcomes of taking the lock of the folder over and over while `entry` and the lock
  // file trade names as fast as they can (renameat2 RENAME_EXCHANGE), until each of the two
  // was met at the name often enough for a look and the open after it to meet both.
  std::map<std::string, int> take_while_swapped(const fs::path& entry) {
    const fs::path lock_file = dir_ / FolderLock::kFileName;
    std::atomic<bool> done = false;
    std::thread swapper([&] {
      while (!done)
        ::renameat2(AT_FDCWD, entry.c_str(), AT_FDCWD, lock_file.c_str(), RENAME_EXCHANGE);
    });
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 100'000 && (outcomes["held"] < 20 || outcomes[kRefused] < 1000);
         ++round) {
      ++outcomes[try_lock(dir_)];
    }
    done = true;
    swapper.join();
    return outcomes;
  }

  static constexpr const char* kRefused = "error 0 not a regular file";
};

// Counts the opens of one file, under whatever name it has by then: inotify's IN_OPEN, which
// no mere look (fstatat, an O_PATH descriptor) raises. A link is watched itself.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& path) : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(inotify_.get(), path.c_str(), IN_OPEN | IN_DONT_FOLLOW), 0)
        << path << ": " << std::strerror(errno);
  }
  // The opens since the last call; the kernel queues each before the open returns.
  int opens() const {
    int count = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(inotify_.get(), events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  FileDescriptor inotify_;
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
// is, never opened: a FIFO's reader would see a writer come and go. A link is never
// followed out of the folder.
TEST_F(FolderLockTest, OtherEntriesAtTheLockFileNameAreRefused) {
  const fs::path lock_file = dir_ / FolderLock::kFileName;
  write("table.csv", "kept");
  const OpenWatch table(dir_ / "table.csv");
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"dangling link", [&] { fs::create_symlink("elsewhere", lock_file); }},
      {"link to a file", [&] { fs::create_symlink("table.csv", lock_file); }},
      {"folder", [&] { fs::create_directory(lock_file); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0600), 0); }},
      {"socket", [&] { testing::make_socket_entry(lock_file); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove(lock_file);
    make();
    const fs::file_type type = fs::symlink_status(lock_file).type();
    const OpenWatch entry(lock_file);
    EXPECT_EQ(try_lock(dir_), kRefused);
    EXPECT_EQ(fs::symlink_status(lock_file).type(), type);
    EXPECT_EQ(entry.opens(), 0);
  }
  EXPECT_EQ(table.opens(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_EQ(read_file(dir_ / "table.csv"), "kept");
}

// A FIFO that trades places with the lock file, over and over while the lock is taken, is
// refused whenever it is met at the name and never opened: what is opened is always the
// file that was looked at.
TEST_F(FolderLockTest, AFifoSwappedInAtTheLockFileNameIsNeverOpened) {
  ASSERT_EQ(try_lock(dir_), "held");
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const OpenWatch watch(fifo);
  auto outcomes = take_while_swapped(fifo);
  EXPECT_EQ(watch.opens(), 0);
  EXPECT_GE(outcomes[kRefused], 100);
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "held" || outcome == kRefused ||
                outcome ==
                    "error " + std::to_string(EWOULDBLOCK) + " " + std::strerror(EWOULDBLOCK))
        << outcome;
  }
}

// Nor is a device opened, at the name from the start or swapped in: its driver would act on
// the open. A harmless one stands for it, with the numbers of /dev/null.
TEST_F(FolderLockTest, ADeviceAtTheLockFileNameIsNeverOpened) {
  const fs::path lock_file = dir_ / FolderLock::kFileName;
  const fs::path device = dir_ / "device";
  if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here (mknod: " << std::strerror(errno)
                 << "), as in a user namespace or for a user other than root";
  }
  const OpenWatch watch(device);
  fs::rename(device, lock_file);
  EXPECT_EQ(try_lock(dir_), kRefused);
  EXPECT_TRUE(fs::is_character_file(lock_file));
  fs::rename(lock_file, device);
  ASSERT_EQ(try_lock(dir_), "held");
  auto outcomes = take_while_swapped(device);
  EXPECT_EQ(watch.opens(), 0);
  EXPECT_GE(outcomes[kRefused], 100);
}

// Where /proc is not mounted (a chroot without it), nothing leads to the file looked at: a
// lock file that is there is refused, unopened; one made afresh is locked.
TEST_F(FolderLockTest, WithoutProcOnlyAFreshLockFileIsLocked) {
  fs::create_directory(dir_ / "out");
  const std::string outcomes = testing::in_child([&] {
    const OpenFolder folder = open_folder(dir_ / "out");
    if (::chroot(dir_.c_str()) != 0) return std::string("no chroot: ") + std::strerror(errno);
    const std::string fresh = try_lock(folder);
    return fresh + ", " + try_lock(folder);
  });
  if (outcomes.starts_with("no chroot")) GTEST_SKIP() << outcomes;
  EXPECT_EQ(outcomes, std::string("held, error 0 ") + FolderLock::kNoProc);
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
