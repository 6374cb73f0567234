#include "tolvane/src/output/safe_export_folder.hpp"

#include <system_error>

namespace tolvane {

namespace fs = std::filesystem;

bool is_output_folder(const fs::path& output_dir, const fs::path& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return false;
  return fs::equivalent(resolved, output_dir, ec) && !ec;
}

}  // namespace tolvane
