#pragma once
// An advisory lock on a folder for as long as one process uses it. The system drops it when
// the process ends, however it ends, so a killed process never blocks the next one.
#include <filesystem>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"
#include "brindel/src/regular_file.hpp"

namespace brindel {

class FolderLock {
 public:
  // Takes the lock without waiting: EWOULDBLOCK when another holder has it. A folder whose
  // file system offers no lock, or that cannot be opened to be locked, gives a lock that
  // holds nothing, so work goes on there as it would without locks.
  static brindel::expected<FolderLock, IoError> acquire(const std::filesystem::path& folder);

  // Whether the lock is really held.
  bool held() const { return folder_.get() >= 0; }

 private:
  explicit FolderLock(FileDescriptor folder) : folder_(std::move(folder)) {}

  FileDescriptor folder_;
};

}  // namespace brindel
