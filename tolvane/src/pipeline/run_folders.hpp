#pragma once
// The folders a run writes into: made, checked, opened and locked before anything is
// written. Every output of the run is made, replaced, removed and read through these open
// folders, never again by their names: two runs never write into one folder, and a folder
// moved aside while the run goes on receives the rest of this run, and nothing of another.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "brindel/src/folder_lock.hpp"
#include "brindel/src/open_folder.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/core/run_config.hpp"

namespace tolvane {

// The summary, written last: its presence tells that one run went through to the end.
inline constexpr const char* kSummaryFileName = "protocol_analysis_summary.md";

// Told with the name of each output just before it is put in place, and of each entry just
// before it is removed, in either folder.
using OutputChangeObserver = std::function<void(const std::filesystem::path& name)>;

// Holds the run's folders open and locked until it is destroyed.
class RunFolders {
 public:
  // The output folder, and the safe-export folder when the disclosure check runs, each made
  // with its missing parents and opened, then checked for what the run does in it: both
  // written, the output folder listed by the disclosure check. Only then is either locked,
  // so a folder this user may not use ends the run holding no lock. The safe-export folder
  // is refused when it is the output folder. A folder another run holds ends the run as an
  // Io error of kind ResourceBusy that names the folder. Then the temporary files of a
  // stopped run are cleared from each folder whose lock is held.
  // From then on each output is put in place, and each entry removed, only while the
  // folder's lock file is still the one locked, unchanged, and in the safe-export folder
  // only while the output folder's is too: a run whose lock file was removed, replaced,
  // moved away and back or otherwise changed ends with an Io error that names it.
  static Result<RunFolders> open(const RunConfig& config,
                                 const OutputChangeObserver& observer = {});

  const brindel::OpenFolder& output() const { return output_.folder; }
  // Open when the disclosure check runs.
  const brindel::OpenFolder* safe_export() const {
    return safe_export_ ? &safe_export_->folder : nullptr;
  }

 private:
  struct Held {
    brindel::OpenFolder folder;
    std::shared_ptr<const brindel::FolderLock> lock;  // shared with the folder's guard
    std::filesystem::path path;                       // as given, for messages
  };
  explicit RunFolders(Held output) : output_(std::move(output)) {}
  // Made with its missing parents, opened, and checked for `use`.
  static Result<Held> open_usable(const std::filesystem::path& path, brindel::OpenFolder::Use use);
  // Locked, and guarded from now on by its lock and by that of the `source` folder, if any,
  // whose files it receives.
  static Status lock(Held& held, std::string_view role, const OutputChangeObserver& observer,
                     const Held* source = nullptr);

  Held output_;
  std::optional<Held> safe_export_;
};

// Removes an earlier run's records of completion from the output folder, its summary and its
// disclosure report; called just before this run replaces its first output there.
Status remove_earlier_records(const brindel::OpenFolder& output);

}  // namespace tolvane
