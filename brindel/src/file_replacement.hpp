#pragma once
// Writing a file so that it appears whole or not at all. The bytes go into a new temporary
// file beside the final name, which is synced and renamed over that name only once it is
// complete: a run stopped at any moment leaves the earlier file (or none), never a cut-off
// one, and the rename replaces a link at the name instead of writing through it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brindel/src/expected.hpp"
#include "brindel/src/file_at.hpp"
#include "brindel/src/io_error.hpp"
#include "brindel/src/open_folder.hpp"
#include "brindel/src/regular_file.hpp"

namespace brindel {

class FileReplacement {
 public:
  // A final name held by a folder is EISDIR, one held by anything but a regular file or a
  // link is not_a_regular_file(); either is left as it is. The temporary file gets the mode
  // of any new file (0666 less the umask). The temporary file is made in the folder of the
  // final name, under a random name as make_temporary_file gives, and renamed there.
  static brindel::expected<FileReplacement, IoError> create(const FileAt& target);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // A replacement never committed takes its temporary file with it.
  ~FileReplacement();

  // The temporary file, open for writing.
  int fd() const { return file_.get(); }
  // Syncs and closes the temporary file and, once the folder's guard allows it
  // (FileAt::before_change), renames it over the final name. After a failure the final
  // name is as it was and the temporary file is removed.
  brindel::expected<void, IoError> commit();

 private:
  FileReplacement(FileDescriptor file, FileAt temporary, FileAt target);
  void abandon() noexcept;

  FileDescriptor file_;
  std::optional<FileAt> temporary_;  // none once committed or abandoned
  FileAt final_;
};

// Removes what a replacement would replace at `path`: a regular file or a link (not what it
// leads to), once the folder's guard allows it. Nothing there is no error; anything else
// there is left as it is.
brindel::expected<void, IoError> remove_replaceable(const FileAt& file);

// A new empty file in a folder, open for writing, for the caller to remove.
struct TemporaryFile {
  FileDescriptor file;
  std::string name;
};

// Makes an empty file in the folder under a random name of a temporary file, one no process
// used before: no file system that shows the folder (a FUSE mirror, a network mount) can
// have anything cached under that name, present or absent. A process stopped before it
// removes the file leaves it as it would leave a replacement's, never taken for a table and
// cleared by the next run.
brindel::expected<TemporaryFile, IoError> make_temporary_file(const OpenFolder& folder);

// Whether a file name is one that FileReplacement gives its temporary files. No such name
// has a table's extension.
bool is_replacement_temporary(std::string_view file_name);

// Removes the temporary files a stopped process left directly in `folder`: only regular
// files named like them, and only in a folder no other process is writing into.
void remove_leftover_temporaries(const OpenFolder& folder);

}  // namespace brindel
