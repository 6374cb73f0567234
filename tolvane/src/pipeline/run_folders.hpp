#pragma once
// The folders a run writes into: made, checked, opened and locked before anything is
// written. Every output of the run is made, replaced, removed and read through these open
// folders, never again by their names: two runs never write into one folder, and a folder
// moved aside while the run goes on receives the rest of this run, and nothing of another.
#include <filesystem>
#include <optional>
#include <string_view>

#include "brindel/src/folder_lock.hpp"
#include "brindel/src/open_folder.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"

namespace tolvane {

// The summary, written last: its presence tells that one run went through to the end.
inline constexpr const char* kSummaryFileName = "protocol_analysis_summary.md";

// Holds the run's folders open and locked until it is destroyed.
class RunFolders {
 public:
  // The output folder with its missing parents, opened and locked. A folder another run
  // holds ends the run here, as an Io error of kind ResourceBusy that names the folder.
  static Result<RunFolders> open_output(const RunConfig& config);

  // The safe-export folder, when the disclosure check runs: refused when it is the output
  // folder, else made, opened and locked like the output folder. Then the temporary files of
  // a stopped run are cleared from each folder whose lock is held.
  Status open_safe_export(const RunConfig& config);

  const brindel::OpenFolder& output() const { return output_.folder; }
  // Open once open_safe_export has made it, when the disclosure check runs.
  const brindel::OpenFolder* safe_export() const {
    return safe_export_ ? &safe_export_->folder : nullptr;
  }

 private:
  struct Held {
    brindel::OpenFolder folder;
    brindel::FolderLock lock;
  };
  explicit RunFolders(Held output) : output_(std::move(output)) {}
  // Made with its missing parents, opened, then locked.
  static Result<Held> hold(const std::filesystem::path& path, std::string_view role);

  Held output_;
  std::optional<Held> safe_export_;
};

// Removes an earlier run's records of completion from the output folder, its summary and its
// disclosure report; called just before this run replaces its first output there.
Status remove_earlier_records(const brindel::OpenFolder& output);

}  // namespace tolvane
