// Whole runs on copies of the example inputs rewritten as other tools write them: a whole
// column of another kind, a text column of which no value reads, or a person table without
// the columns it is read by, ends the run by name before any table is written; null-type
// columns, missing-value marks and single unusable rows still run, with the results of the
// inputs they stand for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mirrock/src/arrow_decode.hpp"
#include "mirrock/src/ipc/arrow_file_reader.hpp"
#include "mirrock/src/json_document.hpp"
#include "tests/inputs/arrow_files.hpp"
#include "tests/pipeline/run_outputs.hpp"
#include "tests/pipeline/tool_process.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace tolvane::testing {
namespace {

namespace aw = arrow_writer;

const std::vector<std::string> kArgs = {"--input-dir",       "in",   "--output-dir",     "out",
                                        "--safe-export-dir", "safe", "--bootstrap-iter", "20"};

aw::Type writer_type(const mirrock::ArrowField& field) {
  switch (field.kind()) {
    case mirrock::ArrayKind::Utf8:
      return aw::Type::Utf8;
    case mirrock::ArrayKind::Int32:
      return field.type == mirrock::TypeId::Date ? aw::Type::Date32 : aw::Type::Int32;
    case mirrock::ArrayKind::Int64:
      return aw::Type::Int64;
    case mirrock::ArrayKind::UInt32:
      return aw::Type::UInt32;
    case mirrock::ArrayKind::Float64:
      return aw::Type::Float64;
    case mirrock::ArrayKind::Bool:
      return aw::Type::Bool;
    default:
      return aw::Type::Null;
  }
}

// The cells of `column` in `batch` as the writer takes them for `type`; dates become
// timestamps in milliseconds, and the null type (or a null-only `type`) keeps no values.
aw::Column cells_for(const mirrock::RecordBatch& batch, size_t column, aw::Type type,
                     bool only_nulls) {
  const size_t rows = batch.num_rows();
  const mirrock::ColumnView& view = batch.column(column);
  // Recorded with the null count unset, as some writers leave it.
  if (aw::cells_of(type) == aw::Cells::Nulls) return aw::nulls(rows, -1);
  aw::Column out;
  for (size_t r = 0; r < rows; ++r) {
    const bool valid = !only_nulls && view.is_valid(r);
    switch (aw::cells_of(type)) {
      case aw::Cells::Texts:
        out.texts.push_back(valid ? std::optional<std::string>(view.text_at(r)) : std::nullopt);
        break;
      case aw::Cells::Bools:
        out.bools.push_back(valid ? std::optional<bool>(view.bool_at(r)) : std::nullopt);
        break;
      case aw::Cells::Floats:
        out.floats.push_back(valid ? mirrock::numeric_cell(batch, column, r) : std::nullopt);
        break;
      default: {
        const auto value = valid ? mirrock::numeric_cell(batch, column, r) : std::nullopt;
        const int64_t scale = type == aw::Type::Timestamp ? 86'400'000 : 1;
        out.ints.push_back(value ? std::optional<int64_t>(static_cast<int64_t>(*value) * scale)
                                 : std::nullopt);
      }
    }
  }
  return out;
}

using Retypes = std::vector<std::pair<std::string, aw::Type>>;
using Renames = std::vector<std::pair<std::string, std::string>>;

// Writes the Arrow file at `path` again with each named column as its type, its values carried
// over (none when `only_nulls`), `fault` in every batch, and the columns of `renames` named
// otherwise.
void retype_columns(const fs::path& path, const Retypes& retypes, bool only_nulls = false,
                    aw::Fault fault = aw::Fault::None, const Renames& renames = {}) {
  auto reader = mirrock::ArrowFileReader::open(path);
  ASSERT_TRUE(reader) << path;
  aw::Schema schema;
  for (const auto& field : reader->schema().fields)
    schema.push_back({field.name, writer_type(field)});
  std::vector<bool> retyped(schema.size());
  for (const auto& [name, type] : retypes) {
    const auto position = reader->schema().find(name);
    ASSERT_TRUE(position) << name;
    schema[*position].type = type;
    retyped[*position] = true;
  }
  for (const auto& [name, new_name] : renames) {
    const auto position = reader->schema().find(name);
    ASSERT_TRUE(position) << name;
    schema[*position].name = new_name;
  }
  std::vector<aw::Batch> batches;
  for (size_t b = 0; b < reader->batch_count(); ++b) {
    auto batch = reader->read_batch(b);
    ASSERT_TRUE(batch);
    aw::Batch& out = batches.emplace_back();
    for (size_t c = 0; c < schema.size(); ++c) {
      out.push_back(cells_for(*batch, c, schema[c].type, only_nulls && retyped[c]));
    }
  }
  ASSERT_TRUE(aw::write_arrow_file(path, schema, batches, fault));
}

// Writes the Arrow file at `path` again in the IPC stream format.
void write_as_stream(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  in.close();
  const std::vector<uint8_t> stream = ipc_stream_of(file);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
}

// The fields of a plain CSV line (no quoted fields).
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream cells(line);
  for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

std::string joined(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : ",") + fields[i];
  return line;
}

// Rewrites column `name` of every data row of a plain CSV file (no quoted fields) with
// `change(row index, value)`; a row it gives no value for is dropped.
void edit_csv_column(const fs::path& path, const std::string& name,
                     const std::function<std::optional<std::string>(size_t, std::string)>& change) {
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  std::string text = line + "\n";
  const std::vector<std::string> header = fields_of(line);
  const auto column = std::find(header.begin(), header.end(), name) - header.begin();
  ASSERT_LT(static_cast<size_t>(column), header.size()) << name;
  for (size_t row = 0; std::getline(in, line); ++row) {
    std::vector<std::string> fields = fields_of(line);
    fields.resize(header.size());
    const auto changed = change(row, fields[column]);
    if (!changed) continue;
    fields[column] = *changed;
    text += joined(fields) + "\n";
  }
  in.close();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Rewrites every line of a text file with `change(line index, line)`; line 0 is the header.
void edit_lines(const fs::path& path,
                const std::function<std::string(size_t, std::string)>& change) {
  std::ifstream in(path);
  std::string text;
  std::string line;
  for (size_t index = 0; std::getline(in, line); ++index) text += change(index, line) + "\n";
  in.close();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The header line of `file` changed by `change`.
std::function<void(const fs::path&)> renamed(std::string file,
                                             std::function<std::string(std::string)> change) {
  return [=](const fs::path& in) {
    edit_lines(in / file,
               [&](size_t index, std::string line) { return index == 0 ? change(line) : line; });
  };
}

// How pandas, polars and DuckDB write a table as JSON.
enum class JsonForm { Records, Columns, Lines };

// Writes the plain CSV person table `stem`.csv of `in` as `stem`.json in `form`, its cells as
// strings, and removes the CSV file.
void csv_as_json(const fs::path& in, const std::string& stem, JsonForm form) {
  std::ifstream csv(in / (stem + ".csv"));
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  const std::vector<std::string> header = fields_of(line);
  nlohmann::json records = nlohmann::json::array();
  nlohmann::json columns = nlohmann::json::object();
  for (size_t row = 0; std::getline(csv, line); ++row) {
    std::vector<std::string> fields = fields_of(line);
    fields.resize(header.size());
    nlohmann::json record = nlohmann::json::object();
    for (size_t c = 0; c < header.size(); ++c) {
      record[header[c]] = fields[c];
      columns[header[c]][std::to_string(row)] = fields[c];
    }
    records.push_back(record);
  }
  csv.close();
  fs::remove(in / (stem + ".csv"));
  std::ofstream json(in / (stem + ".json"));
  switch (form) {
    case JsonForm::Records:
      json << records.dump();
      break;
    case JsonForm::Columns:
      json << columns.dump();
      break;
    case JsonForm::Lines:
      for (const auto& record : records) json << record.dump() << "\n";
      break;
  }
}

std::function<void(const fs::path&)> as_json(std::string stem, JsonForm form) {
  return [=](const fs::path& in) { csv_as_json(in, stem, form); };
}

// The person table `stem` reduced to its first row.
std::function<void(const fs::path&)> first_row_only(std::string file) {
  return [=](const fs::path& in) {
    edit_csv_column(in / file, "person_id", [](size_t row, std::string id) {
      return row == 0 ? std::optional(id) : std::nullopt;
    });
  };
}

class ForeignInputs : public ScratchProcessTest {
 protected:
  fs::path in() const { return work_ / "in"; }

  // A fresh copy of the example inputs, changed by `prepare`.
  void prepare_inputs(const std::function<void(const fs::path&)>& prepare) {
    for (const char* folder : {"in", "out", "safe"}) fs::remove_all(work_ / folder);
    fs::copy(example_inputs(), in());
    prepare(in());
  }

  // Every output of a run on inputs made by `prepare`; the run must succeed.
  std::map<fs::path, std::string> outputs_of(const std::function<void(const fs::path&)>& prepare) {
    prepare_inputs(prepare);
    const ProcessResult r = run(kArgs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return files_below(work_ / "out");
  }
};

std::function<void(const fs::path&)> retyped(std::string file, Retypes retypes) {
  return [=](const fs::path& in) { retype_columns(in / file, retypes); };
}

std::function<void(const fs::path&)> arrow_renamed(std::string file, std::string column,
                                                   std::string name) {
  return [=](const fs::path& in) {
    retype_columns(in / file, {}, false, aw::Fault::None, {{column, name}});
  };
}

// A last column `name` added to the plain CSV file `file`, empty in every row.
std::function<void(const fs::path&)> column_added(std::string file, std::string name) {
  return [=](const fs::path& in) {
    edit_lines(in / file, [&](size_t index, std::string line) {
      return line + "," + (index == 0 ? name : "");
    });
  };
}

// Every data row of the plain CSV file `file` with `change(row index, line)` applied.
std::function<void(const fs::path&)> rows_changed(
    std::string file, std::function<std::string(size_t, std::string)> change) {
  return [=](const fs::path& in) {
    edit_lines(in / file, [&](size_t index, std::string line) {
      return index == 0 ? line : change(index - 1, line);
    });
  };
}

// Two person rows as JSON Lines, one object per line.
constexpr const char* kSummaryLines =
    "{\"person_id\":\"P000373975\",\"last_emigration\":\"2010-02-20\"}\n"
    "{\"person_id\":\"P000484841\",\"last_emigration\":\"2022-04-03\"}\n";

// The failure line of the JSON reader's refusal of `text` as the input `file`.
std::string json_error(const std::string& file, const std::string& text) {
  const auto parsed = mirrock::parse_json_document(text);
  EXPECT_FALSE(parsed);
  if (parsed) return "";
  return "Error: Json(Error(\"" + file + ": " + parsed.error().message +
         "\", line: " + std::to_string(parsed.error().line.value_or(0)) +
         ", column: " + std::to_string(parsed.error().column.value_or(0)) + "))\n";
}

// One row per way a data-frame library writes an input the tool reads otherwise.
TEST_F(ForeignInputs, ColumnsOrTextFilesInAnotherFormEndTheRunByName) {
  const auto arrow = [](const std::string& text) { return "Error: Arrow(\"" + text + "\")\n"; };
  const auto missing = [](const std::string& text) {
    return "Error: MissingInput(\"" + text + "\")\n";
  };
  struct Case {
    std::function<void(const fs::path&)> prepare;
    std::string failure_line;
  };
  const std::vector<Case> cases = {
      {retyped("lpr_cost_placeholder.arrow", {{"year", aw::Type::Int64}}),
       arrow("in/lpr_cost_placeholder.arrow: column 1 (year) is int64, expected int32")},
      {retyped("lpr_cost_placeholder.arrow", {{"person_id", aw::Type::LargeUtf8}}),
       arrow("in/lpr_cost_placeholder.arrow: column 0 (person_id) is large_utf8, expected utf8")},
      {retyped("lmdb_cost_placeholder.arrow", {{"cost", aw::Type::Float32}}),
       arrow("in/lmdb_cost_placeholder.arrow: column 2 (cost) is float32, expected float64, "
             "int32, int64 or uint32")},
      {retyped("hospital_drugs_usage.arrow", {{"year", aw::Type::Int16}}),
       arrow("in/hospital_drugs_usage.arrow: column 1 (year) is int16, expected int32")},
      {retyped("hospital_drugs_usage.arrow", {{"adm_price", aw::Type::Float32}}),
       arrow("in/hospital_drugs_usage.arrow: column 3 (adm_price) is float32, expected "
             "float64, int32, int64 or uint32")},
      {retyped("lmdb_usage.arrow", {{"dispenses", aw::Type::Int64}}),
       arrow("in/lmdb_usage.arrow: column 2 (dispenses) is int64, expected uint32")},
      {retyped("lmdb_atc_level1.arrow", {{"year", aw::Type::Int64}}),
       arrow("in/lmdb_atc_level1.arrow: column 1 (year) is int64, expected int32")},
      {retyped("cohort_analysis.arrow", {{"death_date", aw::Type::Timestamp}}),
       arrow("in/cohort_analysis.arrow: column 2 (death_date) is timestamp[ms], expected date32")},
      {retyped("cohort_analysis.arrow", {{"censor_date", aw::Type::TimestampUtc}}),
       arrow("in/cohort_analysis.arrow: column 1 (censor_date) is timestamp[us, tz=UTC], "
             "expected date32")},
      {retyped("cohort_analysis.arrow", {{"person_id", aw::Type::LargeUtf8}}),
       arrow("in/cohort_analysis.arrow: column 0 (person_id) is large_utf8, expected utf8")},
      {retyped("cohort_base.arrow", {{"sex", aw::Type::Int64}}),
       arrow("in/cohort_base.arrow: column 2 (sex) is int64, expected int32")},
      // The keys of the required inputs are named like any other column; polars writes every
      // text column as utf8_view.
      {retyped("cohort_base.arrow", {{"person_id", aw::Type::LargeUtf8}}),
       arrow("in/cohort_base.arrow: column 0 (person_id) is large_utf8, expected utf8")},
      {retyped("cohort_base.arrow",
               {{"person_id", aw::Type::Utf8View}, {"municipality", aw::Type::Utf8View}}),
       arrow("in/cohort_base.arrow: column 0 (person_id) is utf8_view, expected utf8; column 6 "
             "(municipality) is utf8_view, expected utf8")},
      {retyped("scd_results.arrow", {{"person_id", aw::Type::Utf8View}}),
       arrow("in/scd_results.arrow: column 0 (person_id) is utf8_view, expected utf8")},
      // Every column of another kind in one line, in column order.
      {retyped("lpr_cost_placeholder.arrow",
               {{"cost", aw::Type::Float32}, {"year", aw::Type::Int64}}),
       arrow("in/lpr_cost_placeholder.arrow: column 1 (year) is int64, expected int32; column 3 "
             "(cost) is float32, expected float64, int32, int64 or uint32")},
      // The drug inputs are read last, but refused before the first table.
      {[](const fs::path& in) { write_as_stream(in / "lmdb_atc_level1.arrow"); },
       arrow("in/lmdb_atc_level1.arrow: an Arrow IPC stream, not an IPC file (missing ARROW1 "
             "magic)")},
      {[](const fs::path& in) {
         retype_columns(in / "hospital_drug_atc.arrow", {}, false, aw::Fault::CompressedBody);
       },
       arrow("in/hospital_drug_atc.arrow: record batch 0: compressed record batch bodies are not "
             "supported")},
      {[](const fs::path& in) { write_as_stream(in / "hospital_drug_products.arrow"); },
       arrow("in/hospital_drug_products.arrow: an Arrow IPC stream, not an IPC file (missing "
             "ARROW1 magic)")},
      {retyped("scd_results.arrow", {{"first_scd_date", aw::Type::Date64}}),
       arrow("in/scd_results.arrow: column 2 (first_scd_date) is date64, expected date32")},
      {[](const fs::path& in) {
         edit_csv_column(in / "primary_care_usage.csv", "year",
                         [](size_t, std::string year) { return year + ".0"; });
       },
       missing(
           R"(primary_care_usage.csv: no value of year reads as a whole year (first: \"2006.0\"))")},
      {[](const fs::path& in) {
         edit_csv_column(in / "dod_deaths.csv", "death_date",
                         [](size_t, std::string date) { return date + " 00:00:00"; });
       },
       missing(R"(dod_deaths.csv: no value of death_date reads as a date (yyyy-mm-dd) (first: )"
               R"(\"2014-04-13 00:00:00\"))")},
      // A spreadsheet in a comma-decimal locale.
      {[](const fs::path& in) {
         edit_lines(in / "primary_care_usage.csv", [](size_t index, std::string line) {
           if (index == 0) return line;
           std::vector<std::string> fields = fields_of(line);
           for (size_t number : {2, 3}) fields[number] = "\"" + fields[number] + ",0\"";
           return joined(fields);
         });
       },
       missing(
           R"(primary_care_usage.csv: no value of contacts reads as a number (first: \"5,0\"); )"
           R"(no value of services reads as a number (first: \"6,0\"))")},
      // Person tables with another separator, a capitalised header or the id named otherwise.
      {[](const fs::path& in) {
         edit_lines(in / "dod_deaths.csv", [](size_t, std::string line) {
           std::ranges::replace(line, ',', ';');
           return line;
         });
       },
       missing("dod_deaths.csv missing person_id/death_date")},
      {[](const fs::path& in) {
         edit_lines(in / "vnds_person_summary.csv", [](size_t, std::string line) {
           std::ranges::replace(line, ',', ';');
           return line;
         });
       },
       missing("vnds_person_summary.csv missing person_id/last_emigration (or last_event_date "
               "with last_event_type)")},
      {renamed("dod_deaths.csv", [](std::string) { return "PERSON_ID,DEATH_DATE"; }),
       missing("dod_deaths.csv missing person_id/death_date")},
      {renamed(
           "vnds_person_summary.csv",
           [](std::string) { return "PERSON_ID,LAST_EMIGRATION,LAST_EVENT_DATE,LAST_EVENT_TYPE"; }),
       missing("vnds_person_summary.csv missing person_id/last_emigration (or last_event_date "
               "with last_event_type)")},
      {renamed("vnds_person_summary.csv",
               [](std::string) { return "pnr,last_emigration,last_event_date,last_event_type"; }),
       missing("vnds_person_summary.csv missing person_id")},
      // An input folder written by an independent Arrow implementation in other kinds: its
      // LMDB costs have their year as a date, and without them the drug inputs are refused.
      {[](const fs::path& in) {
         fs::remove_all(in);
         fs::copy(fs::path(TOLVANE_TEST_DATA) / "arrow" / "types", in);
       },
       arrow("in/lmdb_cost_placeholder.arrow: column 1 (year) is date32, expected int32")},
      {[](const fs::path& in) {
         fs::remove_all(in);
         fs::copy(fs::path(TOLVANE_TEST_DATA) / "arrow" / "types", in);
         fs::remove(in / "lmdb_cost_placeholder.arrow");
       },
       arrow("in/hospital_drug_products.arrow: column 1 (atc) is dictionary<utf8>, expected "
             "utf8")},
      // Key columns named otherwise: every date, code or product of the file would be lost.
      {arrow_renamed("cohort_analysis.arrow", "person_id", "PERSON_ID"),
       arrow("cohort_analysis.arrow missing person_id")},
      {arrow_renamed("cohort_analysis.arrow", "person_id", "pnr"),
       arrow("cohort_analysis.arrow missing person_id")},
      {arrow_renamed("hospital_drug_atc.arrow", "atc_code", "atc"),
       arrow("hospital_drug_atc.arrow missing atc_code")},
      {arrow_renamed("hospital_drug_products.arrow", "product_code", "ProductCode"),
       arrow("hospital_drug_products.arrow missing product_code")},
      // JSON person tables as pandas' to_json() writes them (by columns), and as JSON Lines.
      {as_json("dod_deaths", JsonForm::Columns),
       missing("dod_deaths.json: the document is an object, expected an array of objects (one "
               "per row)")},
      {as_json("vnds_person_summary", JsonForm::Columns),
       missing("vnds_person_summary.json: the document is an object, expected an array of "
               "objects (one per row)")},
      {[](const fs::path& in) {
         first_row_only("dod_deaths.csv")(in);
         csv_as_json(in, "dod_deaths", JsonForm::Lines);
       },
       missing("dod_deaths.json: the document is an object, expected an array of objects (one "
               "per row)")},
      {[](const fs::path& in) {
         fs::remove(in / "vnds_person_summary.csv");
         std::ofstream(in / "vnds_person_summary.json") << kSummaryLines;
       },
       json_error("vnds_person_summary.json", kSummaryLines)},
      // Counts written with a comma among counts that read.
      {rows_changed("primary_care_usage.csv",
                    [](size_t row, std::string line) {
                      if (row != 3) return line;
                      std::vector<std::string> fields = fields_of(line);
                      fields[2] = "\"2,5\"";
                      return joined(fields);
                    }),
       missing(R"(primary_care_usage.csv: contacts holds numbers written with a comma (first: )"
               R"(\"2,5\"))")},
      {rows_changed("primary_care_usage.csv",
                    [](size_t row, std::string line) {
                      std::vector<std::string> fields = fields_of(line);
                      if (row == 7) fields[3] = "\"1,200\"";
                      return joined(fields);
                    }),
       missing(R"(primary_care_usage.csv: services holds numbers written with a comma (first: )"
               R"(\"1,200\"))")},
      // Years and the sex written as dates (polars' pl.Date, R's Date) would be day counts.
      {retyped("lpr_cost_placeholder.arrow", {{"year", aw::Type::Date32}}),
       arrow("in/lpr_cost_placeholder.arrow: column 1 (year) is date32, expected int32")},
      {retyped("lmdb_atc_level1.arrow", {{"year", aw::Type::Date32}}),
       arrow("in/lmdb_atc_level1.arrow: column 1 (year) is date32, expected int32")},
      {retyped("cohort_base.arrow", {{"sex", aw::Type::Date32}}),
       arrow("in/cohort_base.arrow: column 2 (sex) is date32, expected int32")},
      // A column read named twice, as a merge leaves it.
      {column_added("dod_deaths.csv", "death_date"),
       missing("dod_deaths.csv: the header has death_date more than once (fields 2 and 3)")},
      {column_added("vnds_person_summary.csv", "person_id"),
       missing("vnds_person_summary.csv: the header has person_id more than once (fields 1 and "
               "5)")},
      {column_added("primary_care_usage.csv", "YEAR"),
       missing("primary_care_usage.csv: the header has year more than once (fields 2 and 5)")},
      // R's write.csv2: ";" between quoted fields is no CSV the reader parses.
      {[](const fs::path& in) {
         edit_lines(in / "primary_care_usage.csv", [](size_t index, std::string line) {
           std::vector<std::string> fields = fields_of(line);
           std::string out;
           for (size_t i = 0; i < fields.size(); ++i) {
             out +=
                 (i == 0 ? "" : ";") + (index == 0 || i == 0 ? "\"" + fields[i] + "\"" : fields[i]);
           }
           return out;
         });
       },
       "Error: Csv(Parse { line: 1 })\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure_line);
    prepare_inputs(c.prepare);
    const ProcessResult r = run(kArgs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.failure_line);
    // Refused before any table is written.
    EXPECT_TRUE(entries(work_ / "out").empty());
  }
}

// What still runs gives the results of the input it stands for, byte for byte.
TEST_F(ForeignInputs, NullColumnsAndUnusableRowsRunAsTheInputsTheyStandFor) {
  const auto remove = [](std::string name) {
    return [name](const fs::path& in) { fs::remove(in / name); };
  };
  const auto unchanged = [](const fs::path&) {};
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::function<void(const fs::path&)> same_as;
    bool reaches_results = true;
  };
  const std::vector<Case> cases = {
      // pandas' and polars' defaults in columns no result reads.
      {"the cohort base's unused columns in other kinds",
       retyped("cohort_base.arrow", {{"age", aw::Type::Int64},
                                     {"household_size", aw::Type::Int64},
                                     {"version", aw::Type::Int64},
                                     {"region", aw::Type::Utf8View},
                                     {"civil_status", aw::Type::LargeUtf8},
                                     {"residence_from", aw::Type::TimestampUtc},
                                     {"family_id", aw::Type::Int64}}),
       unchanged, false},
      {"the SCD chapter and LMDB volume in other kinds",
       [](const fs::path& in) {
         retype_columns(in / "scd_results.arrow", {{"first_scd_chapter", aw::Type::Utf8View}});
         retype_columns(in / "lmdb_usage.arrow", {{"volume", aw::Type::Float32}});
       },
       unchanged, false},
      {"a null-type cost column is a cost column of nulls",
       retyped("lpr_cost_placeholder.arrow", {{"cost", aw::Type::Null}}),
       [](const fs::path& in) {
         retype_columns(in / "lpr_cost_placeholder.arrow", {{"cost", aw::Type::Float64}}, true);
       }},
      {"a null-type censoring date is a censoring date of nulls",
       retyped("cohort_analysis.arrow", {{"censor_date", aw::Type::Null}}),
       [](const fs::path& in) {
         retype_columns(in / "cohort_analysis.arrow", {{"censor_date", aw::Type::Date32}}, true);
       }},
      {"a header-only death table is none",
       [](const fs::path& in) {
         edit_csv_column(in / "dod_deaths.csv", "death_date",
                         [](size_t, std::string) { return std::nullopt; });
       },
       remove("dod_deaths.csv")},
      {"a death table with its dates left empty is none",
       [](const fs::path& in) {
         edit_csv_column(in / "dod_deaths.csv", "death_date",
                         [](size_t, std::string) { return std::string(); });
       },
       remove("dod_deaths.csv")},
      {"a person summary written by R, nobody emigrated, is the same with empty cells",
       [](const fs::path& in) {
         // Row names first, texts quoted, missing values NA.
         edit_lines(in / "vnds_person_summary.csv", [](size_t index, std::string line) {
           std::vector<std::string> fields = fields_of(line);
           if (index == 0) {
             std::string quoted = "\"\"";
             for (const std::string& name : fields) quoted += ",\"" + name + "\"";
             return quoted;
           }
           return "\"" + std::to_string(index) + "\",\"" + fields[0] + "\",NA,NA,NA";
         });
       },
       [](const fs::path& in) {
         edit_lines(in / "vnds_person_summary.csv", [](size_t index, std::string line) {
           return index == 0 ? line : fields_of(line)[0] + ",,,";
         });
       }},
      // No result reads the hospital-drug dispenses: polars' int64 and R's int32 count 0.
      {"hospital-drug dispenses as int64",
       retyped("hospital_drugs_usage.arrow", {{"dispenses", aw::Type::Int64}}), unchanged, false},
      {"hospital-drug dispenses as int32",
       retyped("hospital_drugs_usage.arrow", {{"dispenses", aw::Type::Int32}}), unchanged, false},
      {"person tables as arrays of records (pandas' orient=\"records\")",
       [](const fs::path& in) {
         csv_as_json(in, "dod_deaths", JsonForm::Records);
         csv_as_json(in, "vnds_person_summary", JsonForm::Records);
       },
       unchanged, false},
      {"an unusable primary-care row among usable ones is skipped",
       [](const fs::path& in) {
         edit_csv_column(in / "primary_care_usage.csv", "year", [](size_t row, std::string year) {
           return row == 0 ? year + ".0" : year;
         });
       },
       [](const fs::path& in) {
         edit_csv_column(in / "primary_care_usage.csv", "year", [](size_t row, std::string year) {
           return row == 0 ? std::nullopt : std::optional(year);
         });
       }},
  };
  const auto example = outputs_of([](const fs::path&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = outputs_of(c.prepare);
    const auto expected = outputs_of(c.same_as);
    EXPECT_EQ(got.size(), example.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(got != example, c.reaches_results);
  }
}

}  // namespace
}  // namespace tolvane::testing
