#include "brindel/src/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace brindel {
namespace {

// Failures that say this folder cannot carry a lock at all, rather than that it is taken.
bool no_lock_offered(int code) {
  return code == ENOLCK || code == EOPNOTSUPP || code == ENOTSUP || code == EINVAL || code == EBADF;
}

}  // namespace

brindel::expected<FolderLock, IoError> FolderLock::acquire(const std::filesystem::path& folder) {
  int fd = -1;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A folder that can be written but not read (mode 0300) still takes outputs.
  if (fd < 0) return FolderLock(FileDescriptor());
  FileDescriptor open_folder(fd);
  int locked = -1;
  do {
    locked = ::flock(open_folder.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return FolderLock(std::move(open_folder));
  if (no_lock_offered(errno)) return FolderLock(FileDescriptor());
  return brindel::fail(IoError::from_errno(errno));
}

}  // namespace brindel
