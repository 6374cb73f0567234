#pragma once
// An output file with an 8 KiB write buffer, written beside its name and put in place whole
// by commit(); one never committed leaves the name as it was.
#include <cstddef>
#include <memory>
#include <string_view>

#include "brindel/src/expected.hpp"
#include "brindel/src/file_at.hpp"
#include "brindel/src/file_replacement.hpp"
#include "brindel/src/io_error.hpp"

namespace tolvane {

class BufferedFile {
 public:
  static constexpr std::size_t kCapacity = 8 * 1024;

  // Refuses a name held by a folder or by an entry that is neither a regular file nor a
  // link (brindel::FileReplacement::create).
  static brindel::expected<BufferedFile, brindel::IoError> create(const brindel::FileAt& file);

  // Appends bytes, passing full buffers to the file.
  brindel::expected<void, brindel::IoError> write(std::string_view bytes);
  // Passes every buffered byte to the file.
  brindel::expected<void, brindel::IoError> flush();
  // Flushes, then puts the file in place under its name.
  brindel::expected<void, brindel::IoError> commit();

 private:
  explicit BufferedFile(brindel::FileReplacement file);

  brindel::FileReplacement file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace tolvane
