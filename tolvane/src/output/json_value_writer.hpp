#pragma once
// A parsed JSON value written anew in the pretty layout of the table files. Object keys
// come out in the order the value holds them (ascending bytes for the default json type).
#include <string>

#include <nlohmann/json.hpp>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"
#include "tolvane/src/output/buffered_file.hpp"

namespace tolvane {

// The text the writer gives a number: integers in decimal, floats in the table float
// text with a signed exponent, "null" for a non-finite float.
std::string json_number_text(const nlohmann::json& number);

// Writes the value into the file; returns the first failed write. Nesting depth is not
// limited by the call stack.
brindel::expected<void, brindel::IoError> write_json_value(const nlohmann::json& value,
                                                           BufferedFile& file);

// The same text in memory.
std::string json_value_text(const nlohmann::json& value);

}  // namespace tolvane
