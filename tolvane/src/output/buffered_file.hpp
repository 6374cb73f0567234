#pragma once
// A created-or-truncated output file (a regular file only) with an 8 KiB write buffer.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "brindel/src/expected.hpp"
#include "brindel/src/io_error.hpp"
#include "brindel/src/regular_file.hpp"

namespace tolvane {

class BufferedFile {
 public:
  static constexpr std::size_t kCapacity = 8 * 1024;

  static brindel::expected<BufferedFile, brindel::IoError> create(
      const std::filesystem::path& path);

  BufferedFile(BufferedFile&& other) noexcept;
  BufferedFile& operator=(BufferedFile&& other) noexcept;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile();

  // Appends bytes, passing full buffers to the file.
  brindel::expected<void, brindel::IoError> write(std::string_view bytes);
  // Passes every buffered byte to the file.
  brindel::expected<void, brindel::IoError> flush();
  // Drops what is still buffered, so closing writes nothing more.
  void discard() noexcept { used_ = 0; }
  // One last attempt to pass buffered bytes, ignoring its outcome, then closes the file.
  void close() noexcept;

 private:
  explicit BufferedFile(brindel::FileDescriptor file);
  // Passes buffered bytes to the file until all are in or a write fails; 0, or why it
  // stopped. Makes no error value, so close() never allocates.
  int pass_buffer() noexcept;

  brindel::FileDescriptor file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace tolvane
