#include "tolvane/src/pipeline/run_folders.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>

#include "brindel/src/file_replacement.hpp"
#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/output/safe_export_folder.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

Status create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(brindel::IoError::from_errno(ec.value()));
  return {};
}

Result<brindel::FolderLock> lock_folder(const fs::path& folder, std::string_view role) {
  auto lock = brindel::FolderLock::acquire(folder);
  if (lock) return std::move(*lock);
  if (lock.error().os_code == EWOULDBLOCK) {
    return fail(brindel::IoError::general(
        std::string(role) + " " + display_path(folder) + " is in use by another run",
        brindel::IoError::Kind::ResourceBusy));
  }
  return fail(std::move(lock.error()));
}

}  // namespace

Result<RunFolders> RunFolders::open_output(const RunConfig& config) {
  if (auto created = create_folder(config.output_dir); !created) return fail(created.error());
  auto lock = lock_folder(config.output_dir, "output folder");
  if (!lock) return fail(std::move(lock.error()));
  return RunFolders(std::move(*lock));
}

Status RunFolders::open_safe_export(const RunConfig& config) {
  if (config.run_disclosure_check) {
    // The masked copies would replace the tables they are made from. Checked once the
    // output folder exists, so that every name leading to it, through links too, is seen.
    if (is_output_folder(config.output_dir, config.safe_export_dir)) {
      return fail(InvalidArgument{"--safe-export-dir must not be the output folder"});
    }
    if (auto created = create_folder(config.safe_export_dir); !created) return created;
    auto lock = lock_folder(config.safe_export_dir, "safe-export folder");
    if (!lock) return fail(std::move(lock.error()));
    safe_export_ = std::move(*lock);
  }
  // Left by a run that was stopped; never tables, and nobody else writes here now. Without
  // a lock, another run may be writing them.
  if (output_.held()) brindel::remove_leftover_temporaries(config.output_dir);
  if (safe_export_ && safe_export_->held()) {
    brindel::remove_leftover_temporaries(config.safe_export_dir);
  }
  return {};
}

Status remove_earlier_summary(const RunConfig& config) {
  // Anything else of that name (a folder, a FIFO) is no summary: it is left, and writing the
  // summary at the end fails on it.
  auto removed = brindel::remove_replaceable(config.output_dir / kSummaryFileName);
  if (!removed) return fail(std::move(removed.error()));
  return {};
}

}  // namespace tolvane
