#pragma once
// Input file resolution: locating a fixed-name input in the input folder.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

enum class InputMode { Optional, Required };

// Joins `input_dir` with `file_name` (no doubled separator; an empty folder gives the bare
// name) and tests for an entry there by metadata, following links. Returns the path when
// something exists. Absent (no such entry, a dangling link, a missing folder on the way) is
// no path for an optional input. A required input that cannot be found, for any reason, is
// MissingInput "Tried: {}"; an optional one that is there but cannot be checked (no
// permission, a link loop, an I/O error) is that Io error.
Result<std::optional<std::filesystem::path>> resolve_input(const std::filesystem::path& input_dir,
                                                           std::string_view file_name,
                                                           InputMode mode);

// Calls `load` with the optional input's path, or with no path when it is absent; an input
// that is there but cannot be checked gives its error instead.
template <class Load>
auto load_optional_input(const std::filesystem::path& input_dir, std::string_view file_name,
                         Load&& load) -> decltype(load(std::optional<std::filesystem::path>())) {
  auto path = resolve_input(input_dir, file_name, InputMode::Optional);
  if (!path) return fail(std::move(path.error()));
  return load(*path);
}

// The candidate path of every name, in order, displayed as text (invalid UTF-8 replaced).
std::vector<std::string> tried_paths(const std::filesystem::path& input_dir,
                                     std::span<const std::string_view> file_names);

}  // namespace tolvane
