#include "tolvane/src/output/buffered_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "brindel/src/expected.hpp"

namespace tolvane {

using brindel::fail;
namespace {

// Why passing bytes to the file stopped early: a write that accepted nothing (otherwise
// the errno of the failed write).
constexpr int kAcceptedNothing = -1;

}  // namespace

brindel::expected<BufferedFile, brindel::IoError> BufferedFile::create(
    const std::filesystem::path& path) {
  auto file = brindel::create_regular_file(path);
  if (!file) return fail(std::move(file.error()));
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
  const int failure = pass_buffer();
  if (failure == 0) return {};
  if (failure == kAcceptedNothing) {
    return fail(brindel::IoError::general("failed to write whole buffer"));
  }
  return fail(brindel::IoError::from_errno(failure));
}

int BufferedFile::pass_buffer() noexcept {
  std::size_t done = 0;
  int failure = 0;
  while (done < used_ && failure == 0) {
    const ssize_t n = ::write(file_.get(), buffer_.get() + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      failure = kAcceptedNothing;
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  // Keep only what the file has not taken, so a later attempt does not repeat bytes.
  if (done > 0 && done < used_) std::memmove(buffer_.get(), buffer_.get() + done, used_ - done);
  used_ -= done;
  return failure;
}

void BufferedFile::close() noexcept {
  if (file_.get() < 0) return;
  (void)pass_buffer();
  file_.close();
  used_ = 0;
}

}  // namespace tolvane
