// Reads arbitrary bytes with the CSV reader, once from memory and once from a file, reading
// every record, and checks that both ways agree and that every record keeps the reader's
// promises (header field count, valid UTF-8, a repeated error after a failure).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "brindel/src/text.hpp"
#include "fuzz/scratch_dir.hpp"
#include "mirrock/src/csv/csv_reader.hpp"

namespace {

using mirrock::CsvError;
using mirrock::CsvReader;
using mirrock::CsvRecord;

struct Outcome {
  std::vector<std::vector<std::string>> records;  // header first
  std::vector<uint64_t> lines;
  std::optional<CsvError> error;
};

void check(bool condition) {
  if (!condition) std::abort();
}

void check_record(const CsvRecord& record) {
  for (size_t i = 0; i < record.size(); ++i) check(brindel::is_valid_utf8(record[i]));
}

bool same_error(const CsvError& a, const CsvError& b) {
  return a.kind == b.kind && a.line == b.line && a.expected_fields == b.expected_fields &&
         a.found_fields == b.found_fields;
}

Outcome read_all(CsvReader& reader, size_t size) {
  Outcome out;
  auto header = reader.header();
  if (!header) {
    out.error = header.error();
    CsvRecord record;
    check(!reader.next(record).has_value());
    return out;
  }
  check_record(**header);
  out.records.push_back((*header)->to_strings());
  out.lines.push_back((*header)->line());
  CsvRecord record;
  while (true) {
    auto next = reader.next(record);
    if (!next) {
      out.error = next.error();
      // A failed reader repeats its error.
      auto again = reader.next(record);
      check(!again && same_error(again.error(), *out.error));
      return out;
    }
    if (!*next) return out;
    check(record.size() == (*header)->size());
    check_record(record);
    check(record.line() >= out.lines.back() && record.line() <= size + 1);
    out.records.push_back(record.to_strings());
    out.lines.push_back(record.line());
    // No record can come from nothing: each takes at least one byte of input.
    check(out.records.size() <= size + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CsvReader memory = CsvReader::from_text(text);
  const Outcome from_memory = read_all(memory, size);

  const auto path = tolvane::fuzz::scratch().root() / "input.csv";
  tolvane::fuzz::ScratchDir::write(path, data, size);
  auto file = CsvReader::open(path);
  check(file.has_value());
  const Outcome from_file = read_all(*file, size);

  check(from_memory.records == from_file.records && from_memory.lines == from_file.lines);
  check(from_memory.error.has_value() == from_file.error.has_value());
  if (from_memory.error) check(same_error(*from_memory.error, *from_file.error));
  return 0;
}
