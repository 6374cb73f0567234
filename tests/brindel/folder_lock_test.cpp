#include "brindel/src/folder_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/inputs/temp_dir.hpp"

namespace brindel {
namespace {

namespace fs = std::filesystem;

using FolderLockTest = tolvane::testing::TempDirTest;

TEST_F(FolderLockTest, OneHolderAtATimeUntilItIsGone) {
  {
    auto first = FolderLock::acquire(dir_);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->held());
    const auto second = FolderLock::acquire(dir_);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().os_code, EWOULDBLOCK);
    // Another folder is not held by it.
    fs::create_directory(dir_ / "sub");
    EXPECT_TRUE(FolderLock::acquire(dir_ / "sub").has_value());
  }
  EXPECT_TRUE(FolderLock::acquire(dir_).has_value());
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
    auto lock = FolderLock::acquire(dir_);
    const char held = lock && lock->held() ? 'y' : 'n';
    (void)::write(ready[1], &held, 1);
    char never = 0;
    (void)::read(hold[0], &never, 1);  // until killed
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  const auto busy = FolderLock::acquire(dir_);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().os_code, EWOULDBLOCK);
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(FolderLock::acquire(dir_).has_value());
  for (const int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);
}

TEST_F(FolderLockTest, FolderThatCannotBeOpenedGivesALockHoldingNothing) {
  const auto lock = FolderLock::acquire(dir_ / "missing");
  ASSERT_TRUE(lock.has_value());
  EXPECT_FALSE(lock->held());
}

}  // namespace
}  // namespace brindel
