#include "brindel/src/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// The failure to open the lock file: anything but a regular file at its name (a link,
// dangling or not, a folder, a socket) is refused as such, whatever the open said.
IoError open_failure(const FileAt& lock_file, int code) {
  struct stat info {};
  if (::fstatat(lock_file.folder(), lock_file.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    return not_a_regular_file();
  }
  return IoError::from_errno(code);
}

// The lock file open for reading and writing, or for reading where only that is allowed.
// Never a link followed out of the folder; non-blocking, so a FIFO at the name cannot wait.
brindel::expected<FileDescriptor, IoError> open_lock_file(const OpenFolder& folder) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const FileAt lock_file = folder.file(FolderLock::kFileName);
  FileDescriptor file(open_retrying(lock_file, O_RDWR | O_CREAT | kFlags, 0666));
  if (file.get() < 0) {
    const int code = errno;
    // Only in a folder this user may write: in another, the lock would keep its owner out.
    if (code == EACCES && folder.check_use(OpenFolder::Use::Write)) {
      file = FileDescriptor(open_retrying(lock_file, O_RDONLY | kFlags));
    }
    if (file.get() < 0) return brindel::fail(open_failure(lock_file, code));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return brindel::fail(IoError::from_errno(errno));
  if (!S_ISREG(info.st_mode)) return brindel::fail(not_a_regular_file());
  return file;
}

// The links of the locked file when it is the one at the lock file's name; 0 when it is not
// (removed, or replaced by another file).
brindel::expected<nlink_t, IoError> links_at_name(int folder, int file) {
  struct stat locked {};
  struct stat named {};
  if (::fstat(file, &locked) != 0) return brindel::fail(IoError::from_errno(errno));
  if (::fstatat(folder, FolderLock::kFileName.data(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    return brindel::fail(IoError::from_errno(errno));
  }
  const bool same = locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
  return same ? locked.st_nlink : 0;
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
  // A file removed or replaced under each new attempt means others keep working on it:
  // after so many, the folder counts as in use.
  constexpr int kAttempts = 16;
  FileDescriptor file;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (file.get() < 0) {
      auto opened = open_lock_file(folder);
      if (!opened) return brindel::fail(std::move(opened.error()));
      if (lock_now(opened->get()) != 0) {
        if (no_lock_offered(errno)) return FolderLock(FileDescriptor(), FileDescriptor());
        return brindel::fail(IoError::from_errno(errno));
      }
      file = std::move(*opened);
    }
    const auto links = links_at_name(folder.fd(), file.get());
    if (!links) return brindel::fail(links.error());
    if (*links == 0) {
      file.close();
      continue;
    }
    // Replaced, the file stays the other folders' alone. Where it cannot be (another
    // user's file in a folder with the sticky bit), the folders go on sharing one lock:
    // never a second holder, at worst a run turned away.
    if (*links > 1) {
      if (auto own = own_lock_file(folder)) {
        file = std::move(*own);
        continue;
      }
    }
    FileDescriptor held_folder(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
    if (held_folder.get() < 0) return brindel::fail(IoError::from_errno(errno));
    return FolderLock(std::move(file), std::move(held_folder));
  }
  return brindel::fail(IoError::from_errno(EWOULDBLOCK));
}

brindel::expected<bool, IoError> FolderLock::still_held() const {
  if (!held()) return true;
  const auto links = links_at_name(folder_.get(), file_.get());
  if (!links) return brindel::fail(links.error());
  return *links > 0;
}

}  // namespace brindel
