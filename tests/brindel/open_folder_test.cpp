#include "brindel/src/open_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "brindel/src/file_replacement.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace brindel {
namespace {

namespace fs = std::filesystem;

using tolvane::testing::open_folder;
using OpenFolderTest = tolvane::testing::TempDirTest;

// Written through the open folder, a file lands in the folder that was opened: moved aside,
// or removed and made again by someone else, the name no longer leads there.
TEST_F(OpenFolderTest, FilesGoToTheFolderOpenedWhateverItsNameLeadsToLater) {
  fs::create_directory(dir_ / "out");
  const OpenFolder out = open_folder(dir_ / "out");
  const auto replace = [&](const char* name, const char* text) {
    auto file = FileReplacement::create(out.file(name));
    if (!file) return file.error().os_code;
    (void)::write(file->fd(), text, std::char_traits<char>::length(text));
    const auto committed = file->commit();
    return committed ? 0 : committed.error().os_code;
  };
  ASSERT_EQ(replace("a.csv", "first"), 0);
  fs::rename(dir_ / "out", dir_ / "out.old");
  fs::create_directory(dir_ / "out");
  write("out/b.csv", "the other run's");
  ASSERT_EQ(replace("b.csv", "second"), 0);
  ASSERT_TRUE(remove_replaceable(out.file("a.csv")));
  EXPECT_EQ(read_file(dir_ / "out.old" / "b.csv"), "second");
  EXPECT_FALSE(fs::exists(dir_ / "out.old" / "a.csv"));
  EXPECT_EQ(read_file(dir_ / "out" / "b.csv"), "the other run's");

  const auto names = out.names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"b.csv"});

  // Removed with everything in it: nothing more can be made there, and nothing elsewhere.
  fs::remove_all(dir_ / "out.old");
  EXPECT_EQ(replace("c.csv", "third"), ENOENT);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "c.csv"));
}

TEST_F(OpenFolderTest, ListsEveryNameButTheFolderItself) {
  write("b.csv", "");
  write(".hidden", "");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("nowhere", dir_ / "link");
  auto names = open_folder(dir_).names();
  ASSERT_TRUE(names);
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "b.csv", "link", "sub"}));
}

// A folder that may be written but not listed opens, and takes files; only its listing
// fails. What is no folder does not open.
TEST_F(OpenFolderTest, OpensWithoutReadingAndRefusesWhatIsNoFolder) {
  fs::create_directory(dir_ / "drop");
  ASSERT_EQ(::chmod((dir_ / "drop").c_str(), 0300), 0);
  const OpenFolder drop = open_folder(dir_ / "drop");
  auto file = FileReplacement::create(drop.file("t.csv"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->commit());
  if (::geteuid() != 0) {
    const auto names = drop.names();
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().os_code, EACCES);
  }
  ::chmod((dir_ / "drop").c_str(), 0700);
  EXPECT_TRUE(fs::exists(dir_ / "drop" / "t.csv"));

  write("plain", "");
  const auto plain = OpenFolder::open(dir_ / "plain");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().os_code, ENOTDIR);
  const auto missing = OpenFolder::open(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code, ENOENT);
}

}  // namespace
}  // namespace brindel
