#include "brindel/src/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "brindel/src/expected.hpp"

namespace brindel {
namespace {

// The size of the regular file open on fd; refuses what fstat does not call a regular file,
// and a folder keeps its own error.
brindel::expected<uint64_t, IoError> check_regular(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return brindel::fail(IoError::from_errno(errno));
  if (S_ISDIR(info.st_mode)) return brindel::fail(IoError::from_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return brindel::fail(not_a_regular_file());
  return static_cast<uint64_t>(info.st_size);
}

// An open that failed on something that is there but is no regular file (a socket, or a
// FIFO without a reader) is that refusal rather than the system's odd error for it.
IoError open_failure(const FileAt& file, int code) {
  struct stat info {};
  if (::fstatat(file.folder(), file.name().c_str(), &info, 0) == 0 && !S_ISREG(info.st_mode) &&
      !S_ISDIR(info.st_mode)) {
    return not_a_regular_file();
  }
  return IoError::from_errno(code);
}

}  // namespace

int open_retrying(const FileAt& file, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::openat(file.folder(), file.name().c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

void FileDescriptor::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IoError not_a_regular_file() {
  return IoError::general("not a regular file", IoError::Kind::InvalidInput);
}

brindel::expected<FileDescriptor, IoError> open_regular_file(const FileAt& at) {
  // Non-blocking, so that opening a FIFO cannot wait for a writer.
  FileDescriptor file(open_retrying(at, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return brindel::fail(open_failure(at, errno));
  const auto size = check_regular(file.get());
  if (!size) return brindel::fail(size.error());
  return FileDescriptor(file.release(), *size);
}

brindel::expected<std::string, IoError> read_to_end(const FileDescriptor& file) {
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return brindel::fail(IoError::from_errno(errno));
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace brindel
