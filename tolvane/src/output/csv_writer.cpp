#include "tolvane/src/output/csv_writer.hpp"

#include <charconv>

#include "brindel/src/expected.hpp"

namespace tolvane {

using brindel::fail;
namespace {

// The first field of a file is also quoted when it opens with a byte order mark: unquoted,
// readers take the mark for the file's own and drop it.
bool needs_quotes(std::string_view text, bool starts_file) {
  return text.find_first_of(",\"\r\n") != std::string_view::npos ||
         (starts_file && text.starts_with("\xEF\xBB\xBF"));
}

template <class Int>
std::string_view integer_text(Int value, FloatTextBuffer& scratch) {
  const auto [end, ec] = std::to_chars(scratch.data(), scratch.data() + scratch.size(), value);
  (void)ec;  // every 64-bit integer fits
  return {scratch.data(), static_cast<std::size_t>(end - scratch.data())};
}

}  // namespace

std::string_view csv_field_text(uint64_t value, FloatTextBuffer& scratch) {
  return integer_text(value, scratch);
}

std::string_view csv_field_text(int32_t value, FloatTextBuffer& scratch) {
  return integer_text(value, scratch);
}

brindel::expected<CsvWriter, brindel::IoError> CsvWriter::create(const brindel::FileAt& target) {
  auto file = BufferedFile::create(target);
  if (!file) return fail(std::move(file.error()));
  return CsvWriter(std::move(*file));
}

brindel::expected<void, brindel::IoError> CsvWriter::write_record(
    std::span<const std::string> fields) {
  for (const std::string& text : fields) field(text);
  end_record();
  return take_status();
}

void CsvWriter::field(std::string_view text) {
  auto put = [&](std::string_view bytes) {
    if (error_) return;
    if (auto written = file_.write(bytes); !written) error_ = written.error();
  };
  if (fields_in_record_++ > 0) put(",");
  if (!text.empty()) record_has_content_ = true;
  if (!needs_quotes(text, std::exchange(starts_file_, false))) {
    put(text);
    return;
  }
  put("\"");
  // Inner quotes are doubled: each run up to and including a quote, then one more quote.
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"')) {
    put(text.substr(0, quote + 1));
    put("\"");
    text.remove_prefix(quote + 1);
  }
  put(text);
  put("\"");
}

void CsvWriter::end_record() {
  // A record without content still needs a visible line: two quotes.
  const std::string_view end = record_has_content_ || fields_in_record_ > 1 ? "\n" : "\"\"\n";
  if (!error_) {
    if (auto written = file_.write(end); !written) error_ = written.error();
  }
  fields_in_record_ = 0;
  record_has_content_ = false;
}

brindel::expected<void, brindel::IoError> CsvWriter::take_status() {
  if (!error_) return {};
  auto io = std::move(*error_);
  error_.reset();
  return fail(std::move(io));
}

}  // namespace tolvane
