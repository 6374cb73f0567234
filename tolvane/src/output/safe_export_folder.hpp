#pragma once
// Whether the safe-export folder is the output folder, where the masked copies would
// replace the tables they are made from.
#include <filesystem>

namespace tolvane {

// True when `folder` leads to the existing `output_dir`, by any spelling or through links.
// The longest existing part of `folder` is resolved by the file system (so `..` after a
// link goes where the system takes it) and the rest, which the disclosure check will create
// as plain folders, lexically; where the result exists it is compared with `output_dir` by
// device and inode. A folder that does not exist yet is a new folder, so not the output
// folder; nor is one the file system cannot resolve, which cannot be created either.
bool is_output_folder(const std::filesystem::path& output_dir, const std::filesystem::path& folder);

}  // namespace tolvane
