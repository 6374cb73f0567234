/*
 * Keeps an 8 KiB heap buffer in front of a replacement file. write copies bytes into the buffer
 * and flushes only when it is full. flush hands the buffered bytes to write(2), and commit flushes
 * before putting the replacement in place.
 */
#include "tolvane/src/output/buffered_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "brindel/src/expected.hpp"

namespace tolvane {

using brindel::fail;

brindel::expected<BufferedFile, brindel::IoError> BufferedFile::create(
    const brindel::FileAt& target) {
  auto file = brindel::FileReplacement::create(target);
  if (!file) return fail(std::move(file.error()));
  return BufferedFile(std::move(*file));
}

BufferedFile::BufferedFile(brindel::FileReplacement file)
    : file_(std::move(file)), buffer_(new char[kCapacity]) {}

// Empty input writes nothing. A failed flush returns at once, and the bytes not yet copied are
// dropped.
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
  int failure = 0;
  // A short write continues where it stopped and EINTR retries. A write that takes zero bytes ends
  // with a general error, and any other errno is kept.
  while (done < used_ && failure == 0) {
    const ssize_t n = ::write(file_.fd(), buffer_.get() + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      failure = -1;
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  // Keep only what the file has not taken, so a later attempt does not repeat bytes.
  if (done > 0 && done < used_) std::memmove(buffer_.get(), buffer_.get() + done, used_ - done);
  used_ -= done;
  if (failure == 0) return {};
  if (failure < 0) return fail(brindel::IoError::general("failed to write whole buffer"));
  return fail(brindel::IoError::from_errno(failure));
}

brindel::expected<void, brindel::IoError> BufferedFile::commit() {
  if (auto flushed = flush(); !flushed) return flushed;
  return file_.commit();
}

}  // namespace tolvane
