#include "tolvane/src/output/safe_export_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/output/test_files.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// base/deep/O is the output folder; base/O and base/deep/inner are other folders.
class SafeExportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base() / "deep" / "O");
    fs::create_directories(base() / "deep" / "inner");
    fs::create_directories(base() / "O");
    test::write_file(base() / "deep" / "O" / "t.csv", "");
    fs::create_directory_symlink("deep/O", base() / "L");
    fs::create_directory_symlink("deep/O", base() / "L1");
    fs::create_directory_symlink("L1", base() / "L2");
    fs::create_directory_symlink("deep", base() / "Q");
    fs::create_directory_symlink("deep/inner", base() / "P");
    fs::create_directory_symlink("missing", base() / "D");
  }
  fs::path base() const { return dir_ / "base"; }
  bool is_output(const std::string& folder) const {
    return is_output_folder(base() / "deep" / "O", base() / folder);
  }

  test::TempDir dir_;
};

TEST_F(SafeExportFolder, EveryNameLeadingToTheOutputFolderIsIt) {
  const char* same[] = {
      "deep/O", "deep/O/", "deep/O/.", "deep/inner/../O",
      // through links, chains of them, and links to an ancestor
      "L", "L/", "L2", "Q/O",
      // `..` after a link is the parent of the link's target
      "P/../O",
      // parts that do not exist yet are made as plain folders, so their `..` is lexical
      "L/new/..", "new/../deep/O", "P/../O/x/y/../..", "deep/O/t.csv/.."};
  for (const char* folder : same) EXPECT_TRUE(is_output(folder)) << folder;
}

TEST_F(SafeExportFolder, OtherFoldersAreNot) {
  const char* other[] = {
      // inside the output folder, beside it, or not made yet
      "deep/O/safe", "L/new", "deep/O2", "O", "deep/inner",
      // lexically base/deep/O, but P/.. is base/deep, so this is base/deep/deep/O
      "P/../deep/O",
      // P/../.. is base
      "P/../../O",
      // a dangling link cannot be made into a folder
      "D", "D/x"};
  for (const char* folder : other) EXPECT_FALSE(is_output(folder)) << folder;
}

}  // namespace
}  // namespace tolvane
