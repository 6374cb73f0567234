#include "brindel/src/open_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "brindel/src/file_replacement.hpp"
#include "tests/brindel/child_process.hpp"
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

// What a folder permits this user, asked before anything is done there, as the system
// weighs it; root may do anything, so another user asks, without root's groups.
TEST_F(OpenFolderTest, UseIsCheckedAsTheSystemWouldGrantIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  struct Case {
    const char* name;
    mode_t mode;
    std::string write;  // the answer for Use::Write
    std::string write_and_list;
  };
  const std::string refused = std::strerror(EACCES);
  const Case cases[] = {
      {"open to all", 0777, "ok", "ok"},
      {"writable, not listable", 0733, "ok", refused},
      {"listable, not writable", 0755, refused, refused},
      {"writable, not searchable", 0766, refused, refused},
      {"root's group only", 0770, refused, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    const std::string answers = testing::as_other_user([&] {
      const auto opened = OpenFolder::open(folder);
      if (!opened) return std::string("open failed");
      std::string text;
      for (const OpenFolder::Use use : {OpenFolder::Use::Write, OpenFolder::Use::WriteAndList}) {
        const auto usable = opened->check_use(use);
        text += (usable ? std::string("ok") : usable.error().message) + "|";
      }
      return text;
    });
    if (answers == testing::kNoOtherUser) GTEST_SKIP() << answers;
    EXPECT_EQ(answers, c.write + "|" + c.write_and_list + "|");
  }
}

}  // namespace
}  // namespace brindel
