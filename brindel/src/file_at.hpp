#pragma once
// Where a file is: a name inside a folder the process holds open (OpenFolder::file), or a
// path as given, relative to the working folder. The *at system calls take both alike.
#include <fcntl.h>

#include <filesystem>
#include <string_view>
#include <utility>

namespace brindel {

class OpenFolder;

class FileAt {
 public:
  FileAt(const std::filesystem::path& path) : name_(path) {}  // NOLINT: any path is one

  // The descriptor the name is relative to: an open folder's, or AT_FDCWD.
  int folder() const { return folder_; }
  const std::filesystem::path& name() const { return name_; }
  // The file of that name in the same folder.
  FileAt sibling(std::string_view name) const { return {folder_, name_.parent_path() / name}; }

 private:
  friend class OpenFolder;
  FileAt(int folder, std::filesystem::path name) : folder_(folder), name_(std::move(name)) {}

  int folder_ = AT_FDCWD;
  std::filesystem::path name_;
};

}  // namespace brindel
