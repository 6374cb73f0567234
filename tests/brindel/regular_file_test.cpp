#include "brindel/src/regular_file.hpp"
#include "brindel/src/expected.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace brindel {
namespace {

namespace fs = std::filesystem;

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brindel_regular_file_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// Entries that must not be read or written as table files; the first two never end.
struct OtherEntry {
  const char* name;
  std::function<void(const fs::path&)> make;
};

const OtherEntry kOtherEntries[] = {
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"link to /dev/urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }},
    {"FIFO without peer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"socket",
     [](const fs::path& p) {
       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       ASSERT_GE(fd, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       ASSERT_LT(p.native().size(), sizeof address.sun_path);
       std::strcpy(address.sun_path, p.c_str());
       ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
       ::close(fd);  // the entry stays
     }},
};

void expect_refused(const brindel::expected<FileDescriptor, IoError>& opened) {
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().is_os_error());
  EXPECT_EQ(opened.error().kind, IoError::Kind::InvalidInput);
  EXPECT_EQ(opened.error().message, "not a regular file");
}

TEST_F(RegularFile, ReadsOnlyRegularFiles) {
  auto file = open_regular_file(write("t.csv", "a,b\n1,2\n"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), 8u);
  EXPECT_EQ(read_to_end(*file), "a,b\n1,2\n");

  for (const OtherEntry& entry : kOtherEntries) {
    SCOPED_TRACE(entry.name);
    const fs::path path = dir_ / "entry";
    fs::remove(path);
    entry.make(path);
    expect_refused(open_regular_file(path));
  }

  const auto folder = open_regular_file(dir_);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().os_code, EISDIR);
  const auto missing = open_regular_file(dir_ / "missing.csv");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().os_code, ENOENT);
}

}  // namespace
}  // namespace brindel
