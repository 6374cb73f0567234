/*
 * Opens a regular file, reads it whole and parses it as one JSON document. An open failure passes
 * through unchanged as its Io error. A read failure becomes a JsonError that carries the Io error
 * and its message but no position. A parse failure becomes a JsonError with the parser's line and
 * column and no Io error.
 */
#include "tolvane/src/core/json_document.hpp"

#include <optional>
#include <string>
#include <utility>

#include "brindel/src/regular_file.hpp"
#include "mirrock/src/json_document.hpp"

namespace tolvane {

Result<nlohmann::json> read_json_document(const brindel::FileAt& at) {
  auto file = brindel::open_regular_file(at);
  if (!file) return fail(std::move(file.error()));
  auto text = brindel::read_to_end(*file);
  if (!text) {
    brindel::IoError io = std::move(text.error());
    // The message is copied out before io is moved into the error, because the error needs both.
    std::string message = io.message;
    return fail(JsonError{std::move(message), std::nullopt, std::nullopt, std::move(io)});
  }
  auto document = mirrock::parse_json_document(*text);
  if (!document) {
    mirrock::JsonParseError& error = document.error();
    return fail(JsonError{std::move(error.message), error.line, error.column, std::nullopt});
  }
  return std::move(*document);
}

}  // namespace tolvane
