#pragma once
// Text helpers for what the tool shows to the user: the quoted debug form of a message and
// the display form of a path.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// The text between double quotes with these escapes: \" \\ \0 \t \n \r; "\u{hex}" (lowercase,
// no leading zeros) for every other control character, non-printable character (format,
// private-use, unassigned, line/paragraph separator, space separator other than U+0020) and
// combining mark (Mn, Mc, Me). Everything else, non-ASCII letters included, stands as it is.
// Bytes that are not valid UTF-8 are shown as U+FFFD, one per maximal invalid subpart.
std::string debug_quote(std::string_view text);

// True for the code points debug_quote writes as "\u{hex}".
bool is_escaped_code_point(uint32_t cp);

// A path displayed as text: its native bytes, invalid UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace tolvane
