#pragma once
// The folders a run writes into: made, checked and locked before anything is written, so
// that two runs never write into one folder and a folder holds the results of one run.
#include <filesystem>
#include <optional>

#include "brindel/src/folder_lock.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"

namespace tolvane {

// The summary, written last: its presence tells that one run went through to the end.
inline constexpr const char* kSummaryFileName = "protocol_analysis_summary.md";

// Holds the locks of the run's folders until it is destroyed.
class RunFolders {
 public:
  // The output folder with its missing parents, locked. A folder another run holds ends the
  // run here, as an Io error of kind ResourceBusy that names the folder.
  static Result<RunFolders> open_output(const RunConfig& config);

  // The safe-export folder, when the disclosure check runs: refused when it is the output
  // folder, else made and locked like the output folder. Then the temporary files of a
  // stopped run are cleared from both folders.
  Status open_safe_export(const RunConfig& config);

 private:
  explicit RunFolders(brindel::FolderLock output) : output_(std::move(output)) {}

  brindel::FolderLock output_;
  std::optional<brindel::FolderLock> safe_export_;
};

// Removes an earlier run's summary from the output folder; called just before this run
// replaces its first output.
Status remove_earlier_summary(const RunConfig& config);

}  // namespace tolvane
