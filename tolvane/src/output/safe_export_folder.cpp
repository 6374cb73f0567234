#include "tolvane/src/output/safe_export_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "brindel/src/file_replacement.hpp"

namespace tolvane {

Result<bool> is_output_folder(const brindel::OpenFolder& output,
                              const brindel::OpenFolder& folder) {
  struct stat output_info {};
  struct stat folder_info {};
  if (::fstat(output.fd(), &output_info) != 0 || ::fstat(folder.fd(), &folder_info) != 0) {
    return fail(brindel::IoError::from_errno(errno));
  }
  if (output_info.st_dev == folder_info.st_dev && output_info.st_ino == folder_info.st_ino) {
    return true;
  }
  // A new name has no entry cached anywhere, so even a network or FUSE file system looks
  // it up afresh.
  const auto mark = brindel::make_temporary_file(output);
  if (!mark) return fail(mark.error());
  struct stat info {};
  const bool seen = ::fstatat(folder.fd(), mark->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  const int code = errno;
  ::unlinkat(output.fd(), mark->c_str(), 0);
  if (!seen && code != ENOENT) return fail(brindel::IoError::from_errno(code));
  return seen;
}

}  // namespace tolvane
