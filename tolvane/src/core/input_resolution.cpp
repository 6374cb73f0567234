#include "tolvane/src/core/input_resolution.hpp"

#include <system_error>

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
  std::error_code ec;
  if (fs::exists(candidate, ec) && !ec) return std::optional<fs::path>(std::move(candidate));
  if (mode == InputMode::Optional) return std::optional<fs::path>();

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
