#include "brindel/src/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "brindel/src/file_replacement.hpp"

namespace brindel {
namespace {

// Failures that say this file cannot carry a lock at all, rather than that it is taken.
// A network file system refuses a read-only descriptor with EBADF.
bool no_lock_offered(int code) {
  return code == ENOLCK || code == EOPNOTSUPP || code == ENOTSUP || code == EINVAL || code == EBADF;
}

// flock without waiting: 0, or -1 with errno set.
int lock_now(int fd) {
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

// A file removed or replaced under each new attempt means others keep working on it: after
// so many, the folder counts as in use.
constexpr int kAttempts = 16;

// A file held by an O_PATH descriptor, opened through that descriptor: /proc/self/fd leads
// to the very file held, whatever stands at its name by now. Without /proc nothing does.
brindel::expected<FileDescriptor, IoError> reopen(const FileDescriptor& held, int flags) {
  const std::filesystem::path path = "/proc/self/fd/" + std::to_string(held.get());
  FileDescriptor file(open_retrying(path, flags | O_NOCTTY | O_CLOEXEC));
  if (file.get() >= 0) return file;
  if (errno == ENOENT) return brindel::fail(IoError::general(FolderLock::kNoProc));
  return brindel::fail(IoError::from_errno(errno));
}

// The lock file open for reading and writing, or for reading where only that is allowed;
// made where nothing has its name. What is there is held first without being opened
// (O_PATH, never following a link) and looked at; only a regular file is then opened, the
// one held: opening anything else can act of itself (a device's driver runs, a FIFO's
// reader sees a writer come and go), and so could an entry put at the name meanwhile.
brindel::expected<FileDescriptor, IoError> open_lock_file(const OpenFolder& folder) {
  const FileAt lock_file = folder.file(FolderLock::kFileName);
  // Another round when another process made the file between the look and the making.
  for (int round = 0; round < kAttempts; ++round) {
    const FileDescriptor held(open_retrying(lock_file, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (held.get() < 0) {
      if (errno != ENOENT) return brindel::fail(IoError::from_errno(errno));
      // O_EXCL makes a regular file, or fails on whatever stands at the name, opening none.
      FileDescriptor made(open_retrying(
          lock_file, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
      if (made.get() >= 0) return made;
      if (errno == EEXIST) continue;
      return brindel::fail(IoError::from_errno(errno));
    }
    struct stat info {};
    if (::fstat(held.get(), &info) != 0) return brindel::fail(IoError::from_errno(errno));
    if (!S_ISREG(info.st_mode)) return brindel::fail(not_a_regular_file());
    auto file = reopen(held, O_RDWR);
    // Only in a folder this user may write: in another, the lock would keep its owner out.
    if (!file && file.error().os_code == EACCES && folder.check_use(OpenFolder::Use::Write)) {
      file = reopen(held, O_RDONLY);
    }
    return file;
  }
  return brindel::fail(IoError::from_errno(EWOULDBLOCK));
}

// What is at the lock file's name, when it is the file locked; nothing when it is not
// (removed, or replaced by another file).
brindel::expected<std::optional<struct stat>, IoError> locked_at_name(int folder, int file) {
  struct stat locked {};
  struct stat named {};
  if (::fstat(file, &locked) != 0) return brindel::fail(IoError::from_errno(errno));
  if (::fstatat(folder, FolderLock::kFileName.data(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return brindel::fail(IoError::from_errno(errno));
  }
  if (locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) return std::nullopt;
  return named;
}

int64_t nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Returns once the clock that stamps changes on this host (the coarse one) has passed
// `changed`, so that any later change gives the file another change time, even within a
// tick of that clock (a few milliseconds) on kernels that stamp no finer. A time further
// ahead comes from another host's clock and is not waited for.
void wait_past(const timespec& changed) {
  constexpr int64_t kFurthest = 100'000'000;
  timespec tick{};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return;
  for (;;) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return;
    const int64_t ahead = nanoseconds(changed) - nanoseconds(now);
    if (ahead < 0 || ahead > kFurthest) return;
    ::nanosleep(&tick, nullptr);
  }
}

// A fresh lock file, locked, then renamed over the name: nobody can lock it before this
// process has. Made under a temporary file's name, so a process stopped on the way leaves
// a file the next run clears.
brindel::expected<FileDescriptor, IoError> own_lock_file(const OpenFolder& folder) {
  auto fresh = FileReplacement::create(folder.file(FolderLock::kFileName));
  if (!fresh) return brindel::fail(std::move(fresh.error()));
  // The replacement closes its descriptor as it commits; the lock stays on this one.
  FileDescriptor file(::fcntl(fresh->fd(), F_DUPFD_CLOEXEC, 0));
  if (file.get() < 0 || lock_now(file.get()) != 0) {
    return brindel::fail(IoError::from_errno(errno));
  }
  if (auto committed = fresh->commit(); !committed) return brindel::fail(committed.error());
  return file;
}

}  // namespace

brindel::expected<FolderLock, IoError> FolderLock::acquire(const OpenFolder& folder) {
  FileDescriptor file;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (file.get() < 0) {
      auto opened = open_lock_file(folder);
      if (!opened) return brindel::fail(std::move(opened.error()));
      if (lock_now(opened->get()) != 0) {
        if (no_lock_offered(errno)) return FolderLock(FileDescriptor(), FileDescriptor(), {});
        return brindel::fail(IoError::from_errno(errno));
      }
      file = std::move(*opened);
    }
    const auto named = locked_at_name(folder.fd(), file.get());
    if (!named) return brindel::fail(named.error());
    if (!*named) {
      file.close();
      continue;
    }
    // Replaced, the file stays the other folders' alone. Where it cannot be (another
    // user's file in a folder with the sticky bit), the folders go on sharing one lock:
    // never a second holder, at worst a run turned away.
    if ((*named)->st_nlink > 1) {
      if (auto own = own_lock_file(folder)) {
        file = std::move(*own);
        continue;
      }
    }
    FileDescriptor held_folder(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
    if (held_folder.get() < 0) return brindel::fail(IoError::from_errno(errno));
    // Taken last, after the rename that put a fresh lock file in place.
    const Identity identity{(*named)->st_dev, (*named)->st_ino, (*named)->st_ctim};
    wait_past(identity.changed);
    return FolderLock(std::move(file), std::move(held_folder), identity);
  }
  return brindel::fail(IoError::from_errno(EWOULDBLOCK));
}

brindel::expected<bool, IoError> FolderLock::still_held() const {
  if (!held()) return true;
  struct stat named {};
  if (::fstatat(folder_.get(), kFileName.data(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return brindel::fail(IoError::from_errno(errno));
  }
  return named.st_dev == identity_.device && named.st_ino == identity_.inode &&
         named.st_ctim.tv_sec == identity_.changed.tv_sec &&
         named.st_ctim.tv_nsec == identity_.changed.tv_nsec;
}

}  // namespace brindel
