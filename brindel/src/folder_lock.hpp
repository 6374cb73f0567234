#pragma once
// An advisory lock on a folder for as long as one process uses it. The system drops it when
// the process ends, however it ends, so a killed process never blocks the next one.
#include <string_view>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"
#include "brindel/src/open_folder.hpp"
#include "brindel/src/regular_file.hpp"

namespace brindel {

class FolderLock {
 public:
  // The lock is taken on this empty file in the folder, made when absent and left there:
  // a network file system locks only a regular file open for writing, never a folder, and
  // a lock file removed by its holder could be locked twice (its old and its new file).
  static constexpr std::string_view kFileName = ".tolvane.lock";

  // Takes the lock without waiting: EWOULDBLOCK when another holder has it. A lock file that
  // cannot be opened for writing (made by another user) is locked read-only, as local file
  // systems allow. Where the file system offers no lock at all, the lock holds nothing and
  // work goes on as it would without locks. A lock file that cannot be made or opened (a
  // folder that may not be written, a link or a folder at its name) is that error.
  static brindel::expected<FolderLock, IoError> acquire(const OpenFolder& folder);

  // Whether the lock is really held.
  bool held() const { return file_.get() >= 0; }

 private:
  explicit FolderLock(FileDescriptor file) : file_(std::move(file)) {}

  FileDescriptor file_;
};

}  // namespace brindel
