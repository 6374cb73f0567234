/*
 * Runs the disclosure check over the table files of an output folder. disclosure_control lists the
 * csv and json regular files in byte order, and check_file reads each one as JSON or CSV. A file
 * with any identifier column is reported as blocked and gets no copy. Otherwise its count columns
 * are masked in memory, and the returned Examined holds a closure that owns the masked data;
 * disclosure_control calls it to write the copy under the same name into the safe-export folder.
 * Report files from an earlier run are removed from safe-export just before the first copy is
 * written, and write_disclosure_report then writes the rows into both folders.
 */
#include "tolvane/src/output/disclosure_control.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "brindel/src/file_replacement.hpp"
#include "brindel/src/open_folder.hpp"
#include "brindel/src/text.hpp"
#include "mirrock/src/csv/csv_reader.hpp"
#include "tolvane/src/core/json_document.hpp"
#include "tolvane/src/output/buffered_file.hpp"
#include "tolvane/src/output/csv_writer.hpp"
#include "tolvane/src/output/disclosure_rules.hpp"
#include "tolvane/src/output/json_value_writer.hpp"
#include "tolvane/src/output/table_writer.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The values of the report's status column; exported_row picks between the first two.
constexpr std::string_view kExported = "exported";
constexpr std::string_view kExportedMasked = "exported_masked";
constexpr std::string_view kBlocked = "blocked_individual_level";
constexpr std::string_view kSkipped = "skipped_non_tabular";

// Both remove_earlier_report and write_disclosure_report build the csv and json report paths from
// this stem, so the file removed is the file that gets rewritten.
constexpr std::string_view kReportStem = "disclosure_download_check";

// The output file carries the same display name as the source. For example, masked 3 gives
// "exported_masked" and masked 0 gives "exported".
DisclosureReportRow exported_row(const std::string& name, uint64_t masked) {
  return {name, std::string(masked > 0 ? kExportedMasked : kExported), std::nullopt, masked, name};
}

// The reason joins the identifier names with commas in the order given. A CSV header
// "person_id,x,case_id" gives "person_id,case_id". A blocked row has 0 masked cells and no output
// file.
DisclosureReportRow blocked_row(const std::string& name, const std::vector<std::string>& ids) {
  std::string reason;
  for (const std::string& id : ids) {
    if (!reason.empty()) reason += ',';
    reason += id;
  }
  return {name, std::string(kBlocked), std::move(reason), 0, std::nullopt};
}

// Names of regular files (following links) with a csv or json extension, by their bytes.
Result<std::vector<std::string>> list_table_files(const brindel::OpenFolder& folder) {
  auto names = folder.names();
  if (!names) return fail(std::move(names.error()));
  // A name is dropped when its extension is not a table extension, when fstatat fails, or when it
  // is not a regular file. Flag 0 follows links, so directories and broken links are dropped.
  std::erase_if(*names, [&](const std::string& name) {
    struct stat info {};
    return !is_table_file(name) || ::fstatat(folder.fd(), name.c_str(), &info, 0) != 0 ||
           !S_ISREG(info.st_mode);
  });
  // std::string compares bytes, so the examination order does not depend on the locale.
  std::ranges::sort(*names);
  return std::move(*names);
}

// What the check makes of one file: its report row and, for a table it exports, the writer
// of its masked copy.
struct Examined {
  DisclosureReportRow row;
  // Empty for blocked and skipped files; disclosure_control copies a file only when this is set.
  std::function<Status(const brindel::FileAt& copy)> write_copy;
};

// ---- JSON files ----

// The masking rule's view of a JSON value; arrays and objects have none.
std::optional<std::string> cell_text(const nlohmann::json& value) {
  // Null maps to empty text, which masks_cell never masks. Numbers take the same text the JSON
  // writer gives them. Strings are tested as they stand, so the string "3" is masked just like the
  // number 3.
  if (value.is_null()) return std::string();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_number()) return json_number_text(value);
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// Rows that are not objects are passed over. A masked value becomes a JSON string: with min_cell
// 5, a count of 3 becomes "<5", while 0 and 5 are left unchanged.
uint64_t mask_json_rows(nlohmann::json& rows, const std::set<std::string>& count_columns,
                        uint64_t min_cell) {
  uint64_t masked = 0;
  for (nlohmann::json& row : rows) {
    if (!row.is_object()) continue;
    for (auto it = row.begin(); it != row.end(); ++it) {
      if (!count_columns.contains(it.key())) continue;
      const auto text = cell_text(it.value());
      if (text && masks_cell(*text, min_cell)) {
        it.value() = masking_text(min_cell);
        ++masked;
      }
    }
  }
  return masked;
}

Status write_json_copy(const nlohmann::json& value, const brindel::FileAt& path) {
  return write_json_stream(path, [&](BufferedFile& file) { return write_json_value(value, file); });
}

Result<Examined> check_json(const brindel::FileAt& file, const std::string& name,
                            uint64_t min_cell) {
  auto document = read_json_document(file);
  if (!document) return fail(document.error());
  nlohmann::json& rows = *document;
  // A top level that is not an array is reported as skipped, with no identifier test and no copy.
  if (!rows.is_array()) return Examined{{name, std::string(kSkipped), {}, 0, {}}, {}};
  // Columns are the union of keys over all object rows, so a key found in a single row still
  // blocks the file or is masked. The set also makes the blocked reason list identifiers sorted
  // and without duplicates.
  std::set<std::string> columns;
  for (const nlohmann::json& row : rows) {
    if (!row.is_object()) continue;
    for (const auto& item : row.items()) columns.insert(item.key());
  }
  std::vector<std::string> identifiers;
  std::set<std::string> count_columns;
  for (const std::string& column : columns) {
    if (is_identifier_column(column)) identifiers.push_back(column);
    if (is_count_column(column)) count_columns.insert(column);
  }
  // Blocking is decided before masking, so a blocked file reports 0 masked cells.
  if (!identifiers.empty()) return Examined{blocked_row(name, identifiers), {}};
  const uint64_t masked = mask_json_rows(rows, count_columns, min_cell);
  // The closure takes the masked document by move, so the data lives until the copy is written.
  // rows refers into document, and document is not used after this point.
  return Examined{exported_row(name, masked),
                  [rows = std::move(rows)](const brindel::FileAt& copy) {
                    return write_json_copy(rows, copy);
                  }};
}

// ---- CSV files ----

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
};

// The header is read first, then records until next reports none left. Any reader error fails the
// whole check.
Result<CsvTable> read_csv(const brindel::FileAt& file) {
  auto reader = mirrock::CsvReader::open(file);
  if (!reader) return fail(reader.error());
  auto header = reader->header();
  if (!header) return fail(header.error());
  CsvTable table{(*header)->to_strings(), {}};
  mirrock::CsvRecord record;
  for (;;) {
    auto more = reader->next(record);
    if (!more) return fail(more.error());
    if (!*more) break;
    table.records.push_back(record.to_strings());
  }
  return table;
}

// Count positions come from the header alone. A record shorter than the header skips the positions
// it lacks, and fields beyond the header's width are never tested.
uint64_t mask_csv_records(CsvTable& table, uint64_t min_cell) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < table.header.size(); ++i) {
    if (is_count_column(table.header[i])) positions.push_back(i);
  }
  uint64_t masked = 0;
  for (auto& record : table.records) {
    for (std::size_t i : positions) {
      if (i < record.size() && masks_cell(record[i], min_cell)) {
        record[i] = masking_text(min_cell);
        ++masked;
      }
    }
  }
  return masked;
}

// write_record is used for the header too, so CsvWriter's own header logic stays unused. Creation
// and write errors are wrapped in CsvFailure, while a commit error is passed on as it is. The
// copy's name is replaced only at commit.
Status write_csv_copy(const CsvTable& table, const brindel::FileAt& path) {
  auto writer = CsvWriter::create(path);
  if (!writer) return fail(CsvFailure(std::move(writer.error())));
  if (auto written = writer->write_record(table.header); !written) {
    return fail(CsvFailure(std::move(written.error())));
  }
  for (const auto& record : table.records) {
    if (auto written = writer->write_record(record); !written) {
      return fail(CsvFailure(std::move(written.error())));
    }
  }
  if (auto committed = writer->commit(); !committed) return fail(committed.error());
  return {};
}

// Unlike JSON, identifiers are taken in header order, and a repeated header name appears
// repeatedly in the reason.
Result<Examined> check_csv(const brindel::FileAt& file, const std::string& name,
                           uint64_t min_cell) {
  auto table = read_csv(file);
  if (!table) return fail(table.error());
  std::vector<std::string> identifiers;
  for (const std::string& field : table->header) {
    if (is_identifier_column(field)) identifiers.push_back(field);
  }
  if (!identifiers.empty()) return Examined{blocked_row(name, identifiers), {}};
  const uint64_t masked = mask_csv_records(*table, min_cell);
  return Examined{exported_row(name, masked),
                  [table = std::move(*table)](const brindel::FileAt& copy) {
                    return write_csv_copy(table, copy);
                  }};
}

Result<Examined> check_file(const brindel::OpenFolder& folder, const std::string& file_name,
                            uint64_t min_cell) {
  const brindel::FileAt file = folder.file(file_name);
  // The display name (lossy UTF-8) is used in the report, while the file is opened by its raw
  // name.
  const std::string name = file_name_or_unknown(file_name);
  // "A.JSON" is read as JSON. Any other name that passed list_table_files is read as CSV.
  const bool is_json = brindel::ascii_lower(fs::path(file_name).extension().native()) == ".json";
  return is_json ? check_json(file, name, min_cell) : check_csv(file, name, min_cell);
}

}  // namespace

Result<std::vector<DisclosureReportRow>> disclosure_control(const brindel::OpenFolder& output,
                                                            const brindel::OpenFolder& safe_export,
                                                            uint64_t min_cell) {
  auto names = list_table_files(output);
  if (!names) return fail(names.error());
  std::vector<DisclosureReportRow> rows;
  // Set after the earlier report is removed, so removal happens once, and only if some file is
  // copied. If every file is blocked or skipped, the old report stays in place.
  bool copied = false;
  for (const std::string& name : *names) {
    auto examined = check_file(output, name, min_cell);
    // The first failure ends the check; copies already written remain in safe-export.
    if (!examined) return fail(examined.error());
    if (examined->write_copy) {
      // The earlier report would vouch for copies it never saw.
      if (!copied) {
        if (auto removed = remove_earlier_report(safe_export); !removed) {
          return fail(removed.error());
        }
        copied = true;
      }
      // The copy keeps the file's own name, byte for byte: names that differ only in bytes
      // that are not UTF-8 read alike in the report but must not share one copy.
      if (auto written = examined->write_copy(safe_export.file(name)); !written) {
        return fail(written.error());
      }
    }
    rows.push_back(std::move(examined->row));
  }
  // Display names can differ in order from the raw byte order, or even coincide. The stable sort
  // keeps byte order among equal display names.
  std::ranges::stable_sort(rows, {}, &DisclosureReportRow::file);
  return rows;
}

Status remove_earlier_report(const brindel::OpenFolder& folder) {
  // If removing the csv form fails, the json form is not attempted.
  for (const std::string_view extension : {".csv", ".json"}) {
    auto removed = brindel::remove_replaceable(table_path(folder, kReportStem, extension));
    if (!removed) return fail(std::move(removed.error()));
  }
  return {};
}

Status write_disclosure_report(const std::vector<DisclosureReportRow>& rows,
                               const brindel::OpenFolder& output,
                               const brindel::OpenFolder& safe_export) {
  // The output folder is written first; a failure there leaves safe-export without the new report.
  for (const brindel::OpenFolder* folder : {&output, &safe_export}) {
    if (auto written = write_table_outputs(rows, table_path(*folder, kReportStem, ".csv"),
                                           table_path(*folder, kReportStem, ".json"));
        !written) {
      return written;
    }
  }
  return {};
}

}  // namespace tolvane
