/*
 * Checks that open_regular_file opens and reads only regular files. Each kind in kOtherEntries is
 * made in turn at one name in the temporary folder and must be refused as invalid input. A folder
 * and a missing name must instead fail with the system's EISDIR and ENOENT.
 */
#include "brindel/src/regular_file.hpp"
#include "brindel/src/expected.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/brindel/socket_entry.hpp"
#include "tests/inputs/temp_dir.hpp"

namespace brindel {
namespace {

namespace fs = std::filesystem;

using RegularFile = tolvane::testing::TempDirTest;

// Entries that must not be read or written as table files; the first two never end.
struct OtherEntry {
  const char* name;
  // Makes the entry at the path given; an ASSERT inside ends only this lambda, so a failed make
  // still lets the refusal check run.
  std::function<void(const fs::path&)> make;
};

const OtherEntry kOtherEntries[] = {
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"link to /dev/urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }},
    {"FIFO without peer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"socket", [](const fs::path& p) { testing::make_socket_entry(p); }},
};

// The refusal carries no OS code: it is judged by the entry's type, not by a failed call.
void expect_refused(const brindel::expected<FileDescriptor, IoError>& opened) {
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().is_os_error());
  EXPECT_EQ(opened.error().kind, IoError::Kind::InvalidInput);
  EXPECT_EQ(opened.error().message, "not a regular file");
}

TEST_F(RegularFile, ReadsOnlyRegularFiles) {
  auto file = open_regular_file(write("t.csv", "a,b\n1,2\n"));
  ASSERT_TRUE(file.has_value());
  // Eight bytes: "a,b" and "1,2", each with its newline.
  EXPECT_EQ(file->size(), 8u);
  EXPECT_EQ(read_to_end(*file), "a,b\n1,2\n");

  for (const OtherEntry& entry : kOtherEntries) {
    SCOPED_TRACE(entry.name);
    const fs::path path = dir_ / "entry";
    // Clears the last case's entry, since mkfifo and create_symlink fail on a name already taken.
    fs::remove(path);
    entry.make(path);
    expect_refused(open_regular_file(path));
  }

  // Unlike the entries above, these fail with the system's own error codes.
  const auto folder = open_regular_file(dir_);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().os_code, EISDIR);
  const auto missing = open_regular_file(dir_ / "missing.csv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().os_code, ENOENT);
}

}  // namespace
}  // namespace brindel
