#pragma once
// An advisory lock on a folder for as long as one process uses it. The system drops it when
// the process ends, however it ends, so a killed process never blocks the next one.
#include <sys/types.h>

#include <ctime>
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

  // Takes the lock without waiting: EWOULDBLOCK when another holder has it. The file locked
  // must then still be the one at the name, else someone removed or replaced it meanwhile
  // and the lock is taken again on what is there now; one with more than one link (a folder
  // copied with hard links shares it with the copy) is replaced by a fresh file, locked
  // before it takes the name. A lock file this user may not open for writing (made by
  // another user) is locked read-only, as local file systems allow, where the folder may be
  // written. Where the file system offers no lock at all, the lock holds nothing and work
  // goes on as it would without locks. A lock file that cannot be made or opened (a folder
  // that may not be written) is that error; anything but a regular file at its name is
  // not_a_regular_file(), found without following or opening it. The file opened is the one
  // looked at, through /proc/self/fd: where /proc is not mounted, a lock file that exists
  // is the general error kNoProc.
  static brindel::expected<FolderLock, IoError> acquire(const OpenFolder& folder);

  static constexpr const char* kNoProc = "cannot be opened where /proc is not mounted";

  // Whether the lock is really held.
  bool held() const { return file_.get() >= 0; }

  // Whether the file at the lock file's name is still the one locked, unchanged since it was
  // locked: false once it was removed or replaced, which lets another holder in, and once
  // its change time moved, as a move away and back moves it (so do a new link, a change of
  // mode or owner). One fstatat. A lock that holds nothing is always still held.
  brindel::expected<bool, IoError> still_held() const;

 private:
  // What tells the file locked from any other at its name, and from itself after it was
  // away: a rename changes its change time.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
  };

  FolderLock(FileDescriptor file, FileDescriptor folder, Identity identity)
      : file_(std::move(file)), folder_(std::move(folder)), identity_(identity) {}

  FileDescriptor file_;
  FileDescriptor folder_;  // the folder locked, held open as long as the lock
  Identity identity_;      // of the file locked, as it was when the lock was taken
};

}  // namespace brindel
