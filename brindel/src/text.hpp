#pragma once
// Text helpers shared by the command line, the CSV inputs and the disclosure check.
#include <string>
#include <string_view>

#include "brindel/src/utf8.hpp"

namespace brindel {

// Removes Unicode white space (White_Space property) from both ends of UTF-8 text.
// Bytes that are not valid UTF-8 are never white space.
std::string_view trim(std::string_view text);

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace brindel
