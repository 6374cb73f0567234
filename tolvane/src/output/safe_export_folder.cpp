#include "tolvane/src/output/safe_export_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "brindel/src/file_replacement.hpp"
#include "brindel/src/regular_file.hpp"

namespace tolvane {
namespace {

// What a folder holds under the marker's name.
enum class Found { Nothing, Marker, Other };

// Writes the marker's own name into it and looks for it in `folder`: the file there must be
// the marker, by its device and inode, or through another file system, which numbers it
// otherwise, by those bytes. Only now, the marker made, is the name looked up there: a
// look-up while it was absent could be remembered (a FUSE mirror's cache of failed
// look-ups) and answer the one after.
Result<Found> find_marker(brindel::TemporaryFile& marker, const brindel::OpenFolder& folder) {
  struct stat made {};
  if (::fstat(marker.file.get(), &made) != 0) return fail(brindel::IoError::from_errno(errno));
  const ssize_t written = ::write(marker.file.get(), marker.name.data(), marker.name.size());
  if (written != static_cast<ssize_t>(marker.name.size())) {
    return fail(brindel::IoError::from_errno(written < 0 ? errno : EIO));
  }
  // Closed, so a network file system has sent the bytes before they are looked for.
  marker.file.close();
  struct stat found {};
  if (::fstatat(folder.fd(), marker.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Found::Nothing;
    return fail(brindel::IoError::from_errno(errno));
  }
  if (found.st_dev == made.st_dev && found.st_ino == made.st_ino) return Found::Marker;
  if (!S_ISREG(found.st_mode) || found.st_size != static_cast<off_t>(marker.name.size())) {
    return Found::Other;
  }
  const auto file = brindel::open_regular_file(folder.file(marker.name));
  if (!file) return fail(file.error());
  const auto bytes = brindel::read_to_end(*file);
  if (!bytes) return fail(bytes.error());
  return *bytes == marker.name ? Found::Marker : Found::Other;
}

}  // namespace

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
  // Another file under the marker's name in `folder` means the name was not free there: the
  // marker then proves nothing, and one under another name is made.
  constexpr int kAttempts = 4;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto marker = brindel::make_temporary_file(output);
    if (!marker) return fail(marker.error());
    const auto found = find_marker(*marker, folder);
    ::unlinkat(output.fd(), marker->name.c_str(), 0);
    if (!found) return fail(found.error());
    if (*found != Found::Other) return *found == Found::Marker;
  }
  return fail(brindel::IoError::from_errno(EEXIST));
}

}  // namespace tolvane
