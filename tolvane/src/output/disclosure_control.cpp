#include "tolvane/src/output/disclosure_control.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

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

constexpr std::string_view kExported = "exported";
constexpr std::string_view kExportedMasked = "exported_masked";
constexpr std::string_view kBlocked = "blocked_individual_level";
constexpr std::string_view kSkipped = "skipped_non_tabular";

brindel::IoError io_error(const std::error_code& code) {
  return code.category() == std::system_category() || code.category() == std::generic_category()
             ? brindel::IoError::from_errno(code.value())
             : brindel::IoError::general(code.message());
}

DisclosureReportRow exported_row(const std::string& name, uint64_t masked) {
  return {name, std::string(masked > 0 ? kExportedMasked : kExported), std::nullopt, masked, name};
}

DisclosureReportRow blocked_row(const std::string& name, const std::vector<std::string>& ids) {
  std::string reason;
  for (const std::string& id : ids) {
    if (!reason.empty()) reason += ',';
    reason += id;
  }
  return {name, std::string(kBlocked), std::move(reason), 0, std::nullopt};
}

// Regular files (following links) with a csv or json extension, by file name bytes.
Result<std::vector<fs::path>> list_table_files(const fs::path& output_dir) {
  std::error_code code;
  fs::directory_iterator it(output_dir, code);
  if (code) return fail(io_error(code));
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(code)) {
    if (code) break;  // an unreadable entry ends the listing silently
    std::error_code status_code;
    const fs::path& path = it->path();
    if (fs::is_regular_file(path, status_code) && is_table_file(path)) paths.push_back(path);
  }
  std::ranges::sort(paths, [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return paths;
}

// The copy keeps the file's own name, byte for byte: names that differ only in bytes that
// are not UTF-8 read alike in the report but must not share one copy.
fs::path copy_path(const fs::path& path, const fs::path& safe_export_dir) {
  return safe_export_dir / path.filename();
}

// ---- JSON files ----

// The masking rule's view of a JSON value; arrays and objects have none.
std::optional<std::string> cell_text(const nlohmann::json& value) {
  if (value.is_null()) return std::string();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_number()) return json_number_text(value);
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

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

Status write_json_copy(const nlohmann::json& value, const fs::path& path) {
  return write_json_stream(path, [&](BufferedFile& file) { return write_json_value(value, file); });
}

Result<DisclosureReportRow> check_json(const fs::path& path, const std::string& name,
                                       const fs::path& safe_export_dir, uint64_t min_cell) {
  auto document = read_json_document(path);
  if (!document) return fail(document.error());
  nlohmann::json& rows = *document;
  if (!rows.is_array()) return DisclosureReportRow{name, std::string(kSkipped), {}, 0, {}};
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
  if (!identifiers.empty()) return blocked_row(name, identifiers);
  const uint64_t masked = mask_json_rows(rows, count_columns, min_cell);
  const fs::path copy = copy_path(path, safe_export_dir);
  if (auto written = write_json_copy(rows, copy); !written) return fail(written.error());
  return exported_row(file_name_or_unknown(copy), masked);
}

// ---- CSV files ----

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
};

Result<CsvTable> read_csv(const fs::path& path) {
  auto reader = mirrock::CsvReader::open(path);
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

Status write_csv_copy(const CsvTable& table, const fs::path& path) {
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

Result<DisclosureReportRow> check_csv(const fs::path& path, const std::string& name,
                                      const fs::path& safe_export_dir, uint64_t min_cell) {
  auto table = read_csv(path);
  if (!table) return fail(table.error());
  std::vector<std::string> identifiers;
  for (const std::string& field : table->header) {
    if (is_identifier_column(field)) identifiers.push_back(field);
  }
  if (!identifiers.empty()) return blocked_row(name, identifiers);
  const uint64_t masked = mask_csv_records(*table, min_cell);
  const fs::path copy = copy_path(path, safe_export_dir);
  if (auto written = write_csv_copy(*table, copy); !written) return fail(written.error());
  return exported_row(file_name_or_unknown(copy), masked);
}

Result<DisclosureReportRow> check_file(const fs::path& path, const fs::path& safe_export_dir,
                                       uint64_t min_cell) {
  const std::string name = file_name_or_unknown(path);
  const bool is_json = brindel::ascii_lower(path.extension().native()) == ".json";
  return is_json ? check_json(path, name, safe_export_dir, min_cell)
                 : check_csv(path, name, safe_export_dir, min_cell);
}

}  // namespace

Result<std::vector<DisclosureReportRow>> disclosure_control(const fs::path& output_dir,
                                                            const fs::path& safe_export_dir,
                                                            uint64_t min_cell) {
  std::error_code code;
  fs::create_directories(safe_export_dir, code);
  if (code) return fail(io_error(code));
  auto paths = list_table_files(output_dir);
  if (!paths) return fail(paths.error());
  std::vector<DisclosureReportRow> rows;
  for (const fs::path& path : *paths) {
    auto row = check_file(path, safe_export_dir, min_cell);
    if (!row) return fail(row.error());
    rows.push_back(std::move(*row));
  }
  std::ranges::stable_sort(rows, {}, &DisclosureReportRow::file);
  return rows;
}

Status write_disclosure_report(const std::vector<DisclosureReportRow>& rows,
                               const fs::path& output_dir, const fs::path& safe_export_dir) {
  static constexpr std::string_view kStem = "disclosure_download_check";
  for (const fs::path& dir : {output_dir, safe_export_dir}) {
    if (auto written = write_table_outputs(rows, table_path(dir, kStem, ".csv"),
                                           table_path(dir, kStem, ".json"));
        !written) {
      return written;
    }
  }
  return {};
}

}  // namespace tolvane
