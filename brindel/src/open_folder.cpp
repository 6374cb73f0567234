#include "brindel/src/open_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace brindel {

brindel::expected<OpenFolder, IoError> OpenFolder::open(const std::filesystem::path& path) {
  // O_PATH needs no permission on the folder itself; its descriptor serves every *at call.
  FileDescriptor folder(open_retrying(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return brindel::fail(IoError::from_errno(errno));
  return OpenFolder(std::move(folder));
}

brindel::expected<void, IoError> OpenFolder::check_use(Use use) const {
  // Writing in a folder takes search permission too. AT_EACCESS weighs the effective ids,
  // as the opens and renames of the run will.
  const int modes = W_OK | X_OK | (use == Use::WriteAndList ? R_OK : 0);
  if (::faccessat(folder_.get(), ".", modes, AT_EACCESS) != 0) {
    return brindel::fail(IoError::from_errno(errno));
  }
  return {};
}

brindel::expected<std::vector<std::string>, IoError> OpenFolder::names() const {
  // An O_PATH descriptor cannot be read: the listing opens the folder itself for reading.
  const int listing = open_retrying(file("."), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return brindel::fail(IoError::from_errno(errno));
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
  if (!dir) {
    const int code = errno;
    ::close(listing);
    return brindel::fail(IoError::from_errno(code));
  }
  std::vector<std::string> found;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return brindel::fail(IoError::from_errno(errno));
      return found;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") found.emplace_back(name);
  }
}

}  // namespace brindel
