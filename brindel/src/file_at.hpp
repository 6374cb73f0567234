#pragma once
// Where a file is: a name inside a folder the process holds open (OpenFolder::file), or a
// path as given, relative to the working folder. The *at system calls take both alike.
#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"

namespace brindel {

class OpenFolder;

class FileAt {
 public:
  // Asked, with the name, before a file of a guarded folder is put in place under that name
  // or an entry of it removed; an error stops the change (OpenFolder::guard).
  using Guard = std::function<brindel::expected<void, IoError>(const std::filesystem::path&)>;

  FileAt(const std::filesystem::path& path) : name_(path) {}  // NOLINT: any path is one

  // The descriptor the name is relative to: an open folder's, or AT_FDCWD.
  int folder() const { return folder_; }
  const std::filesystem::path& name() const { return name_; }
  // The file of that name in the same folder, under the same guard.
  FileAt sibling(std::string_view name) const {
    return {folder_, name_.parent_path() / name, guard_};
  }
  // The folder's guard on a change at this name; nothing to ask for a path as given.
  brindel::expected<void, IoError> before_change() const {
    if (guard_) return (*guard_)(name_);
    return {};
  }

 private:
  friend class OpenFolder;
  FileAt(int folder, std::filesystem::path name, std::shared_ptr<const Guard> guard)
      : folder_(folder), name_(std::move(name)), guard_(std::move(guard)) {}

  int folder_ = AT_FDCWD;
  std::filesystem::path name_;
  std::shared_ptr<const Guard> guard_;
};

}  // namespace brindel
