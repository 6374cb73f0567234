/*
 * Reads CSV records either from a file, fetched in chunks, or from text held whole, one byte at a
 * time through fill, peek and get. The header is read once, on the first call to header() or
 * next(), after a UTF-8 byte order mark is skipped. Each record is parsed into one byte buffer
 * with an end offset per field, then checked as UTF-8 and, in next(), against the header's field
 * count. The first failure is kept and returned by every later call, and line_ follows newlines
 * inside quoted fields as well.
 */
#include "mirrock/src/csv/csv_reader.hpp"

#include <cerrno>
#include <utility>

#include "brindel/src/expected.hpp"
#include "brindel/src/regular_file.hpp"
#include "brindel/src/text.hpp"

namespace mirrock {
namespace {

// 1 << 16 is 65536 bytes per read.
constexpr size_t kChunk = size_t{1} << 16;

CsvError error_at(CsvError::Kind kind, uint64_t line) {
  CsvError e;
  e.kind = kind;
  e.line = line;
  return e;
}

// Bytes that end an unquoted field or start a quoted one; runs of any other bytes are copied in
// bulk.
bool is_special(char c) {
  return c == ',' || c == '"' || c == '\n' || c == '\r';
}

}  // namespace

std::vector<std::string> CsvRecord::to_strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

// Either an open file read in chunks, or text held whole in `buffer`.
struct CsvReader::Source {
  std::FILE* file = nullptr;
  std::string buffer;
  size_t pos = 0;
  // Set by fill; kept so that peek reports the end while read_raw can still tell a read failure
  // from a true end.
  std::optional<CsvError> read_error;

  ~Source() {
    if (file != nullptr) std::fclose(file);
  }
};

CsvReader::CsvReader(std::unique_ptr<Source> source) : source_(std::move(source)) {}
CsvReader::CsvReader(CsvReader&&) noexcept = default;
CsvReader& CsvReader::operator=(CsvReader&&) noexcept = default;
CsvReader::~CsvReader() = default;

CsvResult<CsvReader> CsvReader::open(const brindel::FileAt& at) {
  auto opened = brindel::open_regular_file(at);
  std::FILE* file = opened ? ::fdopen(opened->get(), "rb") : nullptr;
  if (file == nullptr) {
    CsvError e;
    e.io = opened ? brindel::IoError::from_errno(errno) : std::move(opened.error());
    return brindel::fail(std::move(e));
  }
  // Released only once fdopen has succeeded, so from here the descriptor is closed by fclose in
  // ~Source.
  opened->release();  // the stream owns it now
  auto source = std::make_unique<Source>();
  source->file = file;
  return CsvReader(std::move(source));
}

CsvReader CsvReader::from_text(std::string text) {
  auto source = std::make_unique<Source>();
  // With no file, fill never reads, and the end of this text is the end of the input.
  source->buffer = std::move(text);
  return CsvReader(std::move(source));
}

// Makes at least one unread byte available; false at the end of the input or on an error.
bool CsvReader::fill() {
  Source& s = *source_;
  if (s.pos < s.buffer.size()) return true;
  if (s.file == nullptr || s.read_error) return false;
  s.buffer.resize(kChunk);
  const size_t n = std::fread(s.buffer.data(), 1, kChunk, s.file);
  s.buffer.resize(n);
  s.pos = 0;
  // A read of zero bytes without ferror is the plain end of the file; errno falls back to EIO when
  // it is zero.
  if (n == 0 && std::ferror(s.file)) {
    CsvError e;
    e.io = brindel::IoError::from_errno(errno != 0 ? errno : EIO);
    e.line = line_;
    s.read_error = std::move(e);
  }
  return n > 0;
}

int CsvReader::peek() {
  // Cast through unsigned char so bytes of 0x80 and above stay non-negative and are never taken
  // for the -1 end mark.
  return fill() ? static_cast<unsigned char>(source_->buffer[source_->pos]) : -1;
}

int CsvReader::get() {
  const int c = peek();
  if (c >= 0) ++source_->pos;
  return c;
}

CsvResult<const CsvRecord*> CsvReader::header() {
  if (!header_read_) {
    header_read_ = true;
    Source& s = *source_;
    // A byte order mark may straddle a chunk only if the first chunk is tiny; files are
    // read in large chunks, so looking at the first buffer is enough.
    if (fill() && s.buffer.compare(s.pos, 3, "\xEF\xBB\xBF") == 0) s.pos += 3;
    auto read = read_raw(header_);
    if (!read) {
      failure_ = read.error();
    } else if (!*read) {
      header_.clear();
      header_.line_ = 0;
    }
  }
  if (failure_) return brindel::fail(*failure_);
  return &header_;
}

CsvResult<bool> CsvReader::next(CsvRecord& record) {
  if (auto h = header(); !h) return brindel::fail(h.error());
  // Catches a failure left by an earlier next call after the header itself was fine.
  if (failure_) return brindel::fail(*failure_);
  auto read = read_raw(record);
  // Checked only when a record was read; a 3-field header and a 2-field record give expected 3,
  // found 2.
  if (read && *read && record.size() != header_.size()) {
    CsvError e = error_at(CsvError::Kind::UnequalLengths, record.line());
    e.expected_fields = header_.size();
    e.found_fields = record.size();
    read = brindel::fail(std::move(e));
  }
  // The end of input (false) is not kept, so later calls keep returning false.
  if (!read) failure_ = read.error();
  return read;
}

// One record of any length, UTF-8 checked; false at the end of the input.
CsvResult<bool> CsvReader::read_raw(CsvRecord& record) {
  record.clear();
  // Empty lines hold no record.
  for (int c = peek(); c == '\n' || c == '\r'; c = peek()) {
    get();
    // CR LF counts as one line.
    if (c == '\r' && peek() == '\n') get();
    ++line_;
  }
  if (peek() < 0) {
    if (source_->read_error) return brindel::fail(*source_->read_error);
    return false;
  }
  record.line_ = line_;
  auto parsed = parse_record(record);
  if (!parsed) return parsed;
  // A read failure in mid-record made parse_record see an end; it is reported instead of the
  // cut-short record.
  if (source_->read_error) return brindel::fail(*source_->read_error);
  for (size_t i = 0; i < record.size(); ++i) {
    if (!brindel::is_valid_utf8(record[i])) {
      return brindel::fail(error_at(CsvError::Kind::Utf8, record.line()));
    }
  }
  return true;
}

CsvResult<bool> CsvReader::parse_record(CsvRecord& record) {
  Source& s = *source_;
  const uint64_t start = record.line_;
  while (true) {
    // Quoted field: a doubled quote gives one quote, so "a""b" gives a"b, and the closing quote
    // must be followed by a comma, a line end or the end of input.
    if (peek() == '"') {
      get();
      while (true) {
        const int c = get();
        if (c < 0) return brindel::fail(error_at(CsvError::Kind::Parse, start));
        if (c == '"') {
          if (peek() != '"') break;
          get();
        } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
          ++line_;
        }
        record.bytes_.push_back(static_cast<char>(c));
      }
      const int after = peek();
      if (after >= 0 && after != ',' && after != '\n' && after != '\r') {
        return brindel::fail(error_at(CsvError::Kind::Parse, start));
      }
    } else {
      // Copies up to the next special byte, refilling across chunk boundaries until one is found
      // or the input ends.
      while (fill()) {
        const size_t begin = s.pos;
        while (s.pos < s.buffer.size() && !is_special(s.buffer[s.pos])) ++s.pos;
        record.bytes_.append(s.buffer, begin, s.pos - begin);
        if (s.pos < s.buffer.size()) break;
      }
      // A quote inside an unquoted field, as in ab"c, is malformed.
      if (peek() == '"') return brindel::fail(error_at(CsvError::Kind::Parse, start));
    }
    record.ends_.push_back(record.bytes_.size());
    const int c = get();
    if (c == ',') continue;
    if (c == '\r' && peek() == '\n') get();
    // A record ending at the end of input, without a newline, adds no line.
    if (c >= 0) ++line_;
    return true;
  }
}

}  // namespace mirrock
