#pragma once
// A folder held open. Every create, rename, removal, listing and read through it stays in
// that folder whatever later happens to the names that led to it: renamed aside, or removed
// and made again by someone else, it is still the folder that was opened.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/file_at.hpp"
#include "brindel/src/io_error.hpp"
#include "brindel/src/regular_file.hpp"

namespace brindel {

class OpenFolder {
 public:
  // Opens the folder without reading it, so that one that may be written but not listed
  // (mode 0300) opens too; anything but a folder is ENOTDIR.
  static brindel::expected<OpenFolder, IoError> open(const std::filesystem::path& path);

  // What a process is to do in the folder.
  enum class Use { Write, WriteAndList };
  // Whether this user may make, replace and remove entries in the folder, and list it for
  // WriteAndList, by everything the system weighs (modes, ACLs, the process's capabilities,
  // a read-only mount): nothing, or the system's refusal (EACCES, EROFS). Changes nothing.
  brindel::expected<void, IoError> check_use(Use use) const;

  // The descriptor, for *at calls on names inside.
  int fd() const { return folder_.get(); }
  // The file of that name inside, under the folder's guard; the folder must outlive it.
  FileAt file(std::filesystem::path name) const { return {folder_.get(), std::move(name), guard_}; }
  // Files made through file() from now on ask `guard` before each change at their names.
  void guard(FileAt::Guard guard) {
    guard_ = std::make_shared<const FileAt::Guard>(std::move(guard));
  }

  // The names directly inside, "." and ".." left out, in the order the system lists them.
  brindel::expected<std::vector<std::string>, IoError> names() const;

 private:
  explicit OpenFolder(FileDescriptor folder) : folder_(std::move(folder)) {}

  FileDescriptor folder_;
  std::shared_ptr<const FileAt::Guard> guard_;
};

}  // namespace brindel
