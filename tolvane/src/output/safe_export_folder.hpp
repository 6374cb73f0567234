#pragma once
// Whether the safe-export folder is the output folder, where the masked copies would
// replace the tables they are made from.
#include "brindel/src/open_folder.hpp"
#include "tolvane/src/core/pipeline_error.hpp"

namespace tolvane {

// True when `folder` is the open output folder, however either was reached: by another
// spelling, through links, or through another file system that shows the same folder (a
// FUSE mirror, a network mount of a local folder), whose device and inode numbers differ.
// Unless the numbers match, a marker file made in the output folder under a random name is
// looked for in `folder`, then removed; so the output folder must be writable. A file found
// there under that name that is not the marker (its device and inode, or its bytes) says
// nothing: another name is tried.
Result<bool> is_output_folder(const brindel::OpenFolder& output, const brindel::OpenFolder& folder);

}  // namespace tolvane
