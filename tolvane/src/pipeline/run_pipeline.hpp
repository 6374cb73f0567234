#pragma once
// The run sequence: every stage of the run, once, in a fixed order.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tolvane/src/core/command_line.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"

namespace tolvane {

// The run went through to its end; every output lies in output_dir.
struct RunCompleted {
  std::filesystem::path output_dir;
};

// What the process frame prints: the usage text (HelpRequested) or the closing line.
using RunOutcome = std::variant<RunCompleted, HelpRequested>;

// Parses the arguments, then run_steps with the CPUs the affinity mask allows. Prints nothing:
// the process frame (main.cpp) writes the usage text, the closing line or the failure line.
Result<RunOutcome> run_pipeline(std::span<const std::string> args);

// OutputChange: an output is about to be put in place, or an entry of an output name
// removed, in the stage in progress; told with the file's name instead of the stage's.
enum class StepEvent { Start, End, OutputChange };
// Told when each stage of the run starts and ends, and at each output change; for
// benchmarks and tests, never used by the tool.
using StepObserver = std::function<void(std::string_view stage, StepEvent event)>;

// The run on a parsed configuration, from the check of the two folders to the summary; stops
// at the first error and returns it unchanged. Memory that cannot be had, on any thread of
// the run, is the error ENOMEM (an Io error of kind OutOfMemory). Independent work runs on
// `workers` threads (the caller's included); the outputs are the same for any count.
Status run_steps(const RunConfig& config, unsigned workers, const StepObserver& observer = {});

// The last line of a completed run: "Done. Outputs written to {}" and a line feed.
std::string closing_line(const std::filesystem::path& output_dir);

}  // namespace tolvane
