#pragma once
// A Unix socket entry in the file system: neither a file nor a folder, and it stays after
// the socket that made it is closed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace brindel::testing {

// Bound at a short path and moved to `path`, which may be longer than a socket address holds.
inline void make_socket_entry(const std::filesystem::path& path) {
  std::string folder = (std::filesystem::temp_directory_path() / "sockXXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path bound = std::filesystem::path(folder) / "s";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(bound.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, bound.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  std::filesystem::rename(bound, path);
  std::filesystem::remove(folder);
}

}  // namespace brindel::testing
