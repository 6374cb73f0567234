#pragma once
// The command line: arguments to RunConfig, and the usage text.
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"

namespace tolvane {

// "--help" or "-h" was reached: the caller prints the usage text and an empty line on standard
// output and ends the process with status 0.
struct HelpRequested {};

using ParsedArgs = std::variant<RunConfig, HelpRequested>;

// Reads the arguments (without the program's own name) left to right into a completed
// RunConfig, or stops at the first help argument or the first InvalidArgument error.
// An argument that is not valid UTF-8 gives InvalidArgument "Invalid UTF-8 in argument".
Result<ParsedArgs> parse_args(std::span<const std::string> args);

// The fixed usage text; every line, the last included, ends with a line feed.
std::string_view usage_text();

}  // namespace tolvane
