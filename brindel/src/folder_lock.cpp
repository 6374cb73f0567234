#include "brindel/src/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace brindel {
namespace {

// Failures that say this file cannot carry a lock at all, rather than that it is taken.
// A network file system refuses a read-only descriptor with EBADF.
bool no_lock_offered(int code) {
  return code == ENOLCK || code == EOPNOTSUPP || code == ENOTSUP || code == EINVAL || code == EBADF;
}

// The lock file open for reading and writing, or for reading where only that is allowed.
// Never a link followed out of the folder; non-blocking, so a FIFO at the name cannot wait.
brindel::expected<FileDescriptor, IoError> open_lock_file(const OpenFolder& folder) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const FileAt lock_file = folder.file(FolderLock::kFileName);
  FileDescriptor file(open_retrying(lock_file, O_RDWR | O_CREAT | kFlags, 0666));
  if (file.get() < 0) {
    const int code = errno;
    if (code == EACCES) file = FileDescriptor(open_retrying(lock_file, O_RDONLY | kFlags));
    if (file.get() < 0) return brindel::fail(IoError::from_errno(code));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return brindel::fail(IoError::from_errno(errno));
  if (!S_ISREG(info.st_mode)) return brindel::fail(not_a_regular_file());
  return file;
}

}  // namespace

brindel::expected<FolderLock, IoError> FolderLock::acquire(const OpenFolder& folder) {
  auto file = open_lock_file(folder);
  if (!file) return brindel::fail(std::move(file.error()));
  int locked = -1;
  do {
    locked = ::flock(file->get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return FolderLock(std::move(*file));
  if (no_lock_offered(errno)) return FolderLock(FileDescriptor());
  return brindel::fail(IoError::from_errno(errno));
}

}  // namespace brindel
