#include "tolvane/src/pipeline/run_folders.hpp"

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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

std::string lock_file_text(const fs::path& folder) {
  return display_path(folder / brindel::FolderLock::kFileName);
}

// The lock no longer keeps another run out once its file left the name.
brindel::expected<void, brindel::IoError> check_lock(const brindel::FolderLock& lock,
                                                     const fs::path& folder) {
  const auto held = lock.still_held();
  if (!held) return fail(held.error());
  if (!*held) {
    return fail(brindel::IoError::general(lock_file_text(folder) +
                                          " was removed, replaced or changed during the run"));
  }
  return {};
}

}  // namespace

Result<RunFolders::Held> RunFolders::open_usable(const fs::path& path,
                                                 brindel::OpenFolder::Use use) {
  if (auto created = create_folder(path); !created) return fail(created.error());
  auto folder = brindel::OpenFolder::open(path);
  if (!folder) return fail(std::move(folder.error()));
  if (auto usable = folder->check_use(use); !usable) return fail(std::move(usable.error()));
  return Held{std::move(*folder), nullptr, path};
}

// The lock is on the folder opened, whichever folder its name leads to later.
Status RunFolders::lock(Held& held, std::string_view role, const OutputChangeObserver& observer,
                        const Held* source) {
  auto lock = brindel::FolderLock::acquire(held.folder);
  if (!lock) {
    brindel::IoError& error = lock.error();
    if (error.os_code == EWOULDBLOCK) {
      return fail(brindel::IoError::general(
          std::string(role) + " " + display_path(held.path) + " is in use by another run",
          brindel::IoError::Kind::ResourceBusy));
    }
    if (error.kind == brindel::IoError::Kind::InvalidInput) {
      error.message = lock_file_text(held.path) + " is not a regular file";
    } else if (!error.is_os_error()) {
      error.message = lock_file_text(held.path) + " " + error.message;
    }
    return fail(std::move(error));
  }
  held.lock = std::make_shared<const brindel::FolderLock>(std::move(*lock));
  std::vector<std::pair<std::shared_ptr<const brindel::FolderLock>, fs::path>> locks = {
      {held.lock, held.path}};
  if (source) locks.emplace_back(source->lock, source->path);
  held.folder.guard([locks = std::move(locks),
                     observer](const fs::path& name) -> brindel::expected<void, brindel::IoError> {
    if (observer) observer(name);
    for (const auto& [lock, path] : locks) {
      if (auto kept = check_lock(*lock, path); !kept) return kept;
    }
    return {};
  });
  return {};
}

Result<RunFolders> RunFolders::open(const RunConfig& config, const OutputChangeObserver& observer) {
  using Use = brindel::OpenFolder::Use;
  auto output =
      open_usable(config.output_dir, config.run_disclosure_check ? Use::WriteAndList : Use::Write);
  if (!output) return fail(std::move(output.error()));
  RunFolders folders(std::move(*output));
  if (config.run_disclosure_check) {
    auto safe_export = open_usable(config.safe_export_dir, Use::Write);
    if (!safe_export) return fail(std::move(safe_export.error()));
    folders.safe_export_ = std::move(*safe_export);
  }
  if (auto locked = lock(folders.output_, "output folder", observer); !locked) {
    return fail(std::move(locked.error()));
  }
  if (folders.safe_export_) {
    // The masked copies would replace the tables they are made from. Asked of the locked
    // output folder, so no other run's temporary files come and go in it meanwhile.
    const auto same = is_output_folder(folders.output_.folder, folders.safe_export_->folder);
    if (!same) return fail(same.error());
    if (*same) return fail(InvalidArgument{"--safe-export-dir must not be the output folder"});
    // Its copies are made from the output folder's tables, which another run may be
    // replacing once this one lost that folder's lock.
    if (auto locked = lock(*folders.safe_export_, "safe-export folder", observer, &folders.output_);
        !locked) {
      return fail(std::move(locked.error()));
    }
  }
  // Left by a run that was stopped; never tables, and nobody else writes here now. Without
  // a lock, another run may be writing them.
  for (const Held* held :
       {&folders.output_, folders.safe_export_ ? &*folders.safe_export_ : nullptr}) {
    if (!held || !held->lock->held()) continue;
    if (auto kept = check_lock(*held->lock, held->path); !kept) {
      return fail(std::move(kept.error()));
    }
    brindel::remove_leftover_temporaries(held->folder);
  }
  return folders;
}

Status remove_earlier_records(const brindel::OpenFolder& output) {
  // Anything else of the summary's name (a folder, a FIFO) is no summary: it is left, and
  // writing the summary at the end fails on it.
  auto removed = brindel::remove_replaceable(output.file(kSummaryFileName));
  if (!removed) return fail(std::move(removed.error()));
  return remove_earlier_report(output);
}

}  // namespace tolvane
