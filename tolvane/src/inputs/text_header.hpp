#pragma once
// Finding the columns a CSV input is read by in its header line.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// How a header field names a wanted column: byte for byte, or with ASCII letters in any case
// (and nothing trimmed either way).
enum class HeaderMatch : uint8_t { Exact, AnyAsciiCase };

// The position of each wanted column in `header`, in the order wanted: the field that names
// it, none when no field does. A wanted column that several fields name (a merge's leftover,
// or a column beside one named alike) could be read from either, so it is refused:
// MissingInput "{file}: the header has {column} more than once (fields 2 and 5)", fields
// counted from 1, every such column joined by "; ".
Result<std::vector<std::optional<size_t>>> find_header_columns(
    std::string_view file, std::span<const std::string_view> header,
    std::span<const std::string_view> wanted, HeaderMatch match);

}  // namespace tolvane
