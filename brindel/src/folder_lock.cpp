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
  FileDescriptor open_folder(open_retrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that can be written but not read (mode 0300) still takes outputs.
  if (open_folder.get() < 0) return FolderLock(FileDescriptor());
  int locked = -1;
  do {
    locked = ::flock(open_folder.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return FolderLock(std::move(open_folder));
  if (no_lock_offered(errno)) return FolderLock(FileDescriptor());
  return brindel::fail(IoError::from_errno(errno));
}

}  // namespace brindel
