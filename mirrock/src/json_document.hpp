#pragma once
// Reading one JSON document: the one reader of every JSON text the tool reads, the JSON
// inputs and the SCD results' category cells alike.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brindel/src/expected.hpp"

namespace mirrock {

// Arrays and objects nested deeper than this are refused, as common JSON readers do: the
// tree and everything that walks it stay small whatever the text holds.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Why a text is not one document: the reader's short message and the 1-based line and
// column where it stopped, when known.
struct JsonParseError {
  std::string message;
  std::optional<uint64_t> line;
  std::optional<uint64_t> column;
};

// One document, white space allowed around it, read to the text's last byte.
brindel::expected<nlohmann::json, JsonParseError> parse_json_document(std::string_view text);

}  // namespace mirrock
