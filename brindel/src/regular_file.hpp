#pragma once
// Opening the files the tool reads. They must be regular files: a device never ends, and a
// FIFO or socket blocks or fails in ways a table file cannot, so any other entry is refused
// right after the open with an InvalidInput error.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "brindel/src/expected.hpp"
#include "brindel/src/file_at.hpp"
#include "brindel/src/io_error.hpp"

namespace brindel {

// An open file descriptor, closed with the object.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd, uint64_t size = 0) : fd_(fd), size_(size) {}
  FileDescriptor(FileDescriptor&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return fd_; }
  // The size the regular-file check saw when the file was opened: readers that place
  // reads by the end of the file need no second fstat.
  uint64_t size() const { return size_; }
  // Hands the descriptor over; the object no longer closes it.
  int release() { return std::exchange(fd_, -1); }
  void close() noexcept;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// openat(2) repeated while a signal interrupts it: the descriptor, or -1 with errno set.
int open_retrying(const FileAt& file, int flags, mode_t mode = 0);

// The error for an entry that is neither a regular file nor a folder.
IoError not_a_regular_file();

// Opens an existing regular file for reading; a folder is EISDIR.
brindel::expected<FileDescriptor, IoError> open_regular_file(const FileAt& file);

// The bytes from the current position of an open file to its end.
brindel::expected<std::string, IoError> read_to_end(const FileDescriptor& file);

}  // namespace brindel
