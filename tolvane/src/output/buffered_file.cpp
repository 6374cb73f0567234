#include "tolvane/src/output/buffered_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "brindel/src/expected.hpp"

namespace tolvane {
namespace {

// Passes one chunk to the file: an interrupted write is repeated, a write that accepts
// nothing is a failure. Returns how many bytes were accepted.
brindel::expected<std::size_t, brindel::IoError> write_chunk(int fd, const char* data,
                                                             std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0)
      return brindel::unexpected(brindel::IoError::general("failed to write whole buffer"));
    if (errno != EINTR) return brindel::unexpected(brindel::IoError::from_errno(errno));
  }
}

}  // namespace

brindel::expected<BufferedFile, brindel::IoError> BufferedFile::create(
    const std::filesystem::path& path) {
  auto file = brindel::create_regular_file(path);
  if (!file) return brindel::unexpected(std::move(file.error()));
  return BufferedFile(std::move(*file));
}

BufferedFile::BufferedFile(brindel::FileDescriptor file)
    : file_(std::move(file)), buffer_(new char[kCapacity]) {}

BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : file_(std::move(other.file_)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::move(other.file_);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

BufferedFile::~BufferedFile() {
  close();
}

brindel::expected<void, brindel::IoError> BufferedFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kCapacity) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    const std::size_t n = std::min(kCapacity - used_, bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
  return {};
}

brindel::expected<void, brindel::IoError> BufferedFile::flush() {
  std::size_t done = 0;
  while (done < used_) {
    const auto accepted = write_chunk(file_.get(), buffer_.get() + done, used_ - done);
    if (!accepted) {
      // Keep only what the file has not taken, so a later attempt does not repeat bytes.
      std::memmove(buffer_.get(), buffer_.get() + done, used_ - done);
      used_ -= done;
      return brindel::unexpected(accepted.error());
    }
    done += *accepted;
  }
  used_ = 0;
  return {};
}

void BufferedFile::close() noexcept {
  if (file_.get() < 0) return;
  (void)flush();
  file_.close();
  used_ = 0;
}

}  // namespace tolvane
