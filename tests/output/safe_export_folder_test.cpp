#include "tolvane/src/output/safe_export_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/inputs/temp_dir.hpp"
#include "tests/output/test_files.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// base/deep/O is the output folder; base/O and base/deep/inner are other folders.
class SafeExportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base() / "deep" / "O" / "safe");
    fs::create_directories(base() / "deep" / "inner");
    fs::create_directories(base() / "O");
    test::write_file(base() / "deep" / "O" / "t.csv", "");
    fs::create_directory_symlink("deep/O", base() / "L");
    fs::create_directory_symlink("deep/O", base() / "L1");
    fs::create_directory_symlink("L1", base() / "L2");
    fs::create_directory_symlink("deep", base() / "Q");
    fs::create_directory_symlink("deep/inner", base() / "P");
  }
  fs::path base() const { return dir_ / "base"; }
  // The answer for the folder, and that it left nothing in either folder.
  bool is_output(const std::string& folder) const {
    const brindel::OpenFolder output = testing::open_folder(base() / "deep" / "O");
    const brindel::OpenFolder other = testing::open_folder(base() / folder);
    const auto same = is_output_folder(output, other);
    EXPECT_TRUE(same);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base() / "deep" / "O")) {
      names.push_back(entry.path().filename());
    }
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"safe", "t.csv"}));
    return same && *same;
  }

  test::TempDir dir_;
};

// The open folders are compared, so whatever name led to either, the system's answer holds.
TEST_F(SafeExportFolder, EveryNameLeadingToTheOutputFolderIsIt) {
  const char* same[] = {"deep/O", "deep/O/", "deep/O/.", "deep/inner/../O", "L", "L2", "Q/O",
                        // `..` after a link is the parent of the link's target
                        "P/../O", "deep/O/safe/.."};
  for (const char* folder : same) EXPECT_TRUE(is_output(folder)) << folder;
}

TEST_F(SafeExportFolder, OtherFoldersAreNot) {
  const char* other[] = {"deep/O/safe", "L/safe", "O", "deep/inner", "P/..", "P/../../O"};
  for (const char* folder : other) EXPECT_FALSE(is_output(folder)) << folder;
}

}  // namespace
}  // namespace tolvane
