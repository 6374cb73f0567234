#pragma once
// Reading a whole JSON document, for the person tables and the disclosure check alike.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// Arrays and objects nested deeper than this are refused, as common JSON readers do: the
// tree and everything that walks it stay small whatever the file holds.
inline constexpr std::size_t kMaxJsonDepth = 128;

// One document, white space allowed around it. Errors are Json with the reader's short
// message and the line and column where it stopped.
Result<nlohmann::json> parse_json_document(std::string_view text);

// The whole regular file parsed as one document: Io when it cannot be opened, Json when it
// cannot be read or parsed.
Result<nlohmann::json> read_json_document(const std::filesystem::path& path);

}  // namespace tolvane
