#include "tolvane/src/pipeline/run_folders.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "brindel/src/file_replacement.hpp"
#include "tolvane/src/core/debug_text.hpp"
#include "tolvane/src/output/disclosure_control.hpp"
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

}  // namespace

// The lock is on the folder opened, whichever folder its name leads to later.
Result<RunFolders::Held> RunFolders::hold(const fs::path& path, std::string_view role) {
  if (auto created = create_folder(path); !created) return fail(created.error());
  auto folder = brindel::OpenFolder::open(path);
  if (!folder) return fail(std::move(folder.error()));
  auto lock = brindel::FolderLock::acquire(*folder);
  if (lock) return Held{std::move(*folder), std::move(*lock)};
  if (lock.error().os_code == EWOULDBLOCK) {
    return fail(brindel::IoError::general(
        std::string(role) + " " + display_path(path) + " is in use by another run",
        brindel::IoError::Kind::ResourceBusy));
  }
  return fail(std::move(lock.error()));
}

Result<RunFolders> RunFolders::open_output(const RunConfig& config) {
  auto output = hold(config.output_dir, "output folder");
  if (!output) return fail(std::move(output.error()));
  return RunFolders(std::move(*output));
}

Status RunFolders::open_safe_export(const RunConfig& config) {
  if (config.run_disclosure_check) {
    // The masked copies would replace the tables they are made from. Checked once the
    // output folder exists, so that every name leading to it, through links too, is seen.
    if (is_output_folder(config.output_dir, config.safe_export_dir)) {
      return fail(InvalidArgument{"--safe-export-dir must not be the output folder"});
    }
    auto safe_export = hold(config.safe_export_dir, "safe-export folder");
    if (!safe_export) return fail(std::move(safe_export.error()));
    safe_export_ = std::move(*safe_export);
  }
  // Left by a run that was stopped; never tables, and nobody else writes here now. Without
  // a lock, another run may be writing them.
  for (const Held* held : {&output_, safe_export_ ? &*safe_export_ : nullptr}) {
    if (held && held->lock.held()) brindel::remove_leftover_temporaries(held->folder);
  }
  return {};
}

Status remove_earlier_records(const brindel::OpenFolder& output) {
  // Anything else of the summary's name (a folder, a FIFO) is no summary: it is left, and
  // writing the summary at the end fails on it.
  auto removed = brindel::remove_replaceable(output.file(kSummaryFileName));
  if (!removed) return fail(std::move(removed.error()));
  return remove_earlier_report(output);
}

}  // namespace tolvane
