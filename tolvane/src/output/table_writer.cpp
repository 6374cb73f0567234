/*
 * Helpers behind the table-writing templates: naming a table's file in a folder, wrapping a failed
 * write as a JSON error, and writing bytes as a whole new file.
 */
#include "tolvane/src/output/table_writer.hpp"

namespace tolvane {

brindel::FileAt table_path(const brindel::OpenFolder& folder, std::string_view stem,
                           std::string_view extension) {
  std::string name(stem);
  name += extension;
  return folder.file(std::move(name));
}

JsonError json_write_error(brindel::IoError io) {
  // The message is copied before io is moved into the error, so the text survives the move. The
  // two nullopt fields stay empty.
  std::string message = io.message;
  return JsonError{std::move(message), std::nullopt, std::nullopt, std::move(io)};
}

brindel::expected<void, brindel::IoError> write_file_bytes(const brindel::FileAt& target,
                                                           std::string_view bytes) {
  auto file = BufferedFile::create(target);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

}  // namespace tolvane
