#include "tolvane/src/core/input_resolution.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "tolvane/src/core/debug_text.hpp"

namespace tolvane {

namespace fs = std::filesystem;

std::vector<std::string> tried_paths(const fs::path& input_dir,
                                     std::span<const std::string_view> file_names) {
  std::vector<std::string> paths;
  paths.reserve(file_names.size());
  for (const std::string_view name : file_names) {
    paths.push_back(display_path(input_dir / fs::path(name)));
  }
  return paths;
}

Result<std::optional<fs::path>> resolve_input(const fs::path& input_dir, std::string_view file_name,
                                              InputMode mode) {
  fs::path candidate = input_dir / fs::path(file_name);
  struct stat info {};
  if (::stat(candidate.c_str(), &info) == 0) return std::optional<fs::path>(std::move(candidate));
  // Only "nothing there" is absence (a dangling link and a missing folder on the way are
  // that too); an optional input that is there but cannot be reached must not be skipped
  // as if it were not.
  const int code = errno;
  const bool absent = code == ENOENT || code == ENOTDIR;
  if (mode == InputMode::Optional) {
    if (absent) return std::optional<fs::path>();
    return fail(brindel::IoError::from_errno(code));
  }

  const std::string_view names[] = {file_name};
  std::string message = "Tried: ";
  bool first = true;
  for (const std::string& path : tried_paths(input_dir, names)) {
    if (!first) message += ", ";
    message += path;
    first = false;
  }
  return fail(MissingInput{std::move(message)});
}

}  // namespace tolvane
