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
// name) and tests for an entry there by metadata, following links; any failure of the test
// counts as absent. Returns the path when something exists, no path for an absent optional
// input, and MissingInput "Tried: {}" for an absent required input.
Result<std::optional<std::filesystem::path>> resolve_input(const std::filesystem::path& input_dir,
                                                           std::string_view file_name,
                                                           InputMode mode);

// The candidate path of every name, in order, displayed as text (invalid UTF-8 replaced).
std::vector<std::string> tried_paths(const std::filesystem::path& input_dir,
                                     std::span<const std::string_view> file_names);

}  // namespace tolvane
