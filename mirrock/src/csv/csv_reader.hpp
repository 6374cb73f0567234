#pragma once
// Strict streaming CSV reader: comma separator, double-quote quoting (a doubled quote inside
// a quoted field is one quote; quoted fields may hold commas and line breaks), the first
// record is the header, every record must have as many fields as the header, fields are not
// trimmed and every record must be valid UTF-8. Line ends are LF, CRLF or CR; empty lines
// are skipped; a UTF-8 byte order mark at the very start is dropped.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brindel/src/expected.hpp"
#include "brindel/src/file_at.hpp"
#include "mirrock/src/csv/csv_error.hpp"

namespace mirrock {

// One record: its fields as views into storage the record owns.
class CsvRecord {
 public:
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  // 1-based line on which the record starts (0 for the empty header of an empty input).
  uint64_t line() const { return line_; }
  std::vector<std::string> to_strings() const;

 private:
  friend class CsvReader;
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  std::string bytes_;
  std::vector<size_t> ends_;
  uint64_t line_ = 0;
};

template <class T>
using CsvResult = brindel::expected<T, CsvError>;

class CsvReader {
 public:
  // Opens a regular file; fails with Kind::Io when it cannot be opened or is something
  // else (a folder, a device, a FIFO).
  static CsvResult<CsvReader> open(const brindel::FileAt& file);
  // Reads CSV text held in memory.
  static CsvReader from_text(std::string text);

  CsvReader(CsvReader&&) noexcept;
  CsvReader& operator=(CsvReader&&) noexcept;
  ~CsvReader();

  // Reads the header record on the first call; later calls repeat the first outcome.
  // An input without any record has an empty header.
  CsvResult<const CsvRecord*> header();
  // Reads the next record after the header into `record`; false at the end of the input.
  // After an error the reader stays failed and repeats that error.
  CsvResult<bool> next(CsvRecord& record);

 private:
  struct Source;
  explicit CsvReader(std::unique_ptr<Source> source);
  CsvResult<bool> read_raw(CsvRecord& record);
  CsvResult<bool> parse_record(CsvRecord& record);
  bool fill();
  int peek();
  int get();

  std::unique_ptr<Source> source_;
  CsvRecord header_;
  bool header_read_ = false;
  std::optional<CsvError> failure_;
  uint64_t line_ = 1;
};

}  // namespace mirrock
