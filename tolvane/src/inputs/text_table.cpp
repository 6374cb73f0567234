#include "tolvane/src/inputs/text_table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "mirrock/src/csv/csv_reader.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const std::optional<fs::path>& path) {
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

Result<TextTable> read_csv_table(const fs::path& path) {
  auto reader = mirrock::CsvReader::open(path);
  if (!reader) return fail(reader.error());
  auto header = reader->header();
  if (!header) return fail(header.error());
  TextTable table;
  std::vector<std::string_view> names;
  for (size_t i = 0; i < (*header)->size(); ++i) names.push_back(table.intern((**header)[i]));
  mirrock::CsvRecord record;
  while (true) {
    auto next = reader->next(record);
    if (!next) return fail(next.error());
    if (!*next) return table;
    TextRow& row = table.rows.emplace_back();
    for (size_t i = 0; i < names.size(); ++i) {
      row[names[i]] = i < record.size() ? std::string(record[i]) : std::string();
    }
  }
}

Result<std::string> read_whole_file(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail(brindel::IoError::from_errno(EISDIR));
  // Non-blocking, so that opening a FIFO cannot wait for a writer; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(brindel::IoError::from_errno(errno));
  std::string text;
  char chunk[1 << 14];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(brindel::IoError::from_errno(error));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// 1-based line and column of the byte before `offset` (nlohmann counts bytes from 1).
JsonError parse_failure(const std::string& text, const nlohmann::json::parse_error& e) {
  JsonError error;
  std::string message = e.what();
  if (const auto end = message.find("] "); message.starts_with("[") && end != std::string::npos) {
    message.erase(0, end + 2);
  }
  error.message = std::move(message);
  const size_t stop = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
  uint64_t line = 1;
  uint64_t column = 1;
  for (size_t i = 0; i < stop; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  error.line = line;
  error.column = column;
  return error;
}

// Compact JSON text, the same as dump(), but walked without recursion: nesting as deep as
// the file allows must not exhaust the call stack.
std::string compact_text(const nlohmann::json& root) {
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
  };
  std::string text;
  std::vector<Frame> stack;
  auto start = [&](const nlohmann::json& value) {
    if (!value.is_structured()) {
      text += value.dump();
      return;
    }
    text += value.is_object() ? '{' : '[';
    stack.push_back({&value, value.cbegin()});
  };
  start(root);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.container->cend()) {
      text += frame.container->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (frame.next != frame.container->cbegin()) text += ',';
    if (frame.container->is_object()) text += nlohmann::json(frame.next.key()).dump() + ':';
    const nlohmann::json& child = *frame.next;
    ++frame.next;
    start(child);  // may grow the stack; frame is not used after this
  }
  return text;
}

std::string member_text(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return compact_text(value);
}

Result<TextTable> read_json_table(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text) return fail(text.error());
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::parse_error& e) {
    return fail(parse_failure(*text, e));
  } catch (const nlohmann::json::exception& e) {
    // A number beyond the double range is well-formed text the reader still refuses.
    return fail(JsonError{e.what(), std::nullopt, std::nullopt, std::nullopt});
  }
  TextTable table;
  if (!document.is_array()) return table;
  for (const auto& element : document) {
    if (!element.is_object()) continue;
    TextRow& row = table.rows.emplace_back();
    for (const auto& [key, value] : element.items()) row[table.intern(key)] = member_text(value);
  }
  return table;
}

}  // namespace

Result<TextTable> read_text_table(const std::optional<fs::path>& csv_path,
                                  const std::optional<fs::path>& json_path) {
  if (entry_exists(csv_path)) return read_csv_table(*csv_path);
  if (entry_exists(json_path)) return read_json_table(*json_path);
  return TextTable{};
}

}  // namespace tolvane
