// Input readers on a synthetic national cohort: a 2-million-row cohort base and SCD results
// joined into cohort persons, and 40 million cost rows over the five cost inputs for
// 2 million persons (about 30 million person-years). The inputs are written once into a
// temporary folder; rows come grouped by person as registry extracts usually are.
// Peak memory is reported as a counter (run one benchmark per process for a clean figure).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tolvane/src/inputs/cohort_join.hpp"
#include "tolvane/src/inputs/input_steps.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"
#include "tools/arrow_writer/cohort_base_schema.hpp"

namespace {

namespace aw = arrow_writer;
namespace fs = std::filesystem;
using aw::Type;

// There are two million persons; each cost file holds three to five rows per person, so its row
// count is a multiple of this.
constexpr int64_t kPersons = 2'000'000;
// This is the number of rows per record batch; with 2,000,000 rows a file gets 30 full batches and
// a last one of 33,920 rows.
constexpr size_t kBatchRows = 65536;

// Each call adds a fixed odd increment to the state and mixes the result, so the same seed gives
// the same inputs on every run.
uint64_t splitmix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Reads the peak resident set (VmHWM, in kB) from /proc/self/status and divides by 1024 to get
// MiB; std::stod stops before the trailing unit. Returns 0 when the field is absent.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

std::string person_id(int64_t p) {
  return "P" + std::to_string(1'000'000'000 + p);
}

fs::path bench_dir() {
  // The folder name carries no process id, so written inputs outlive the process and later runs
  // reuse them through the marker files.
  static const fs::path dir = fs::temp_directory_path() / "tolvane_inputs_bench";
  return dir;
}

// Streams `rows` rows into an Arrow file, one batch at a time; `fill` appends row i.
template <class Fill>
void write_rows(const fs::path& path, const aw::Schema& schema, int64_t rows, Fill fill) {
  aw::ArrowFileWriter writer(path, schema);
  aw::Batch batch(schema.size());
  for (int64_t i = 0; i < rows; ++i) {
    fill(i, batch);
    // The length of column 0 stands for the batch's row count; the i + 1 == rows test flushes the
    // short last batch. With zero rows nothing is written before finish.
    if (batch[0].length() == kBatchRows || i + 1 == rows) {
      writer.write_batch(batch);
      // Every column is emptied for the next batch, keeping one Column per schema field.
      batch.assign(schema.size(), aw::Column{});
    }
  }
  writer.finish();
}

void write_cohort_inputs(const fs::path& dir) {
  const aw::Schema& base = aw::cohort_base_schema();
  // One generator feeds both files in turn, so each person's SCD flag depends on how many draws
  // the cohort base took before it.
  uint64_t rng = 1;
  write_rows(dir / "cohort_base.arrow", base, kPersons, [&](int64_t p, aw::Batch& b) {
    // There is one draw per person, and all of that person's columns share it, so municipality,
    // region and the generated dates in a row are tied together through r.
    const uint64_t r = splitmix(rng);
    for (size_t c = 0; c < base.size(); ++c) {
      const std::string& name = base[c].name;
      if (name == "person_id") {
        b[c].texts.push_back(person_id(p));
      } else if (name == "reference_date") {
        b[c].ints.push_back(14610);
      } else if (name == "civil_status") {
        b[c].texts.push_back("U");
      } else if (name == "municipality") {
        b[c].texts.push_back("Municipality " + std::to_string(r % 98));
      } else if (name == "region") {
        b[c].texts.push_back("Region " + std::to_string(r % 5));
      } else if (name == "family_id") {
        // Integer division gives families of three: persons 0, 1 and 2 get F0, persons 3, 4 and 5
        // get F1.
        b[c].texts.push_back("F" + std::to_string(p / 3));
      } else if (base[c].type == Type::Utf8) {  // the other persons' ids and the CPR fields
        // One value in four is null; the rest name person p + 7, wrapping past the last person.
        b[c].texts.push_back(r % 4 == 0 ? std::optional<std::string>()
                                        : person_id((p + 7) % kPersons));
      } else if (base[c].type == Type::Date32) {
        b[c].ints.push_back(5000 + static_cast<int64_t>(r % 15000));
      } else {
        b[c].ints.push_back(static_cast<int64_t>(r % 3));
      }
    }
  });
  write_rows(dir / "scd_results.arrow",
             {{"person_id", Type::Utf8},
              {"is_scd", Type::Bool},
              {"first_scd_date", Type::Date32},
              {"first_scd_chapter", Type::Utf8},
              {"disease_categories_json", Type::Utf8}},
             kPersons, [&](int64_t p, aw::Batch& b) {
               // About 3 percent of persons are SCD cases, and only they get a date, a chapter and
               // non-empty categories.
               const bool scd = splitmix(rng) % 100 < 3;
               b[0].texts.push_back(person_id(p));
               b[1].bools.push_back(scd);
               b[2].ints.push_back(scd ? std::optional<int64_t>(15000) : std::nullopt);
               b[3].texts.push_back(scd ? std::optional<std::string>("D57") : std::nullopt);
               b[4].texts.push_back(scd ? R"({"sickle_cell": true, "thalassaemia": false})" : "{}");
             });
}

// Each person has 15 years; a file with k rows per person spreads them over those years.
int32_t year_of(int64_t person, int64_t k) {
  // Because 7 and 25 share no factor, k = 0..14 gives 15 distinct years; person 3 with k = 0..4
  // gets 2003, 2010, 2017, 2024 and 2006. Files share a person-year only where their k ranges
  // overlap, as the two LMDB files do for k = 5..8.
  return static_cast<int32_t>(2000 + (person + k * 7) % 25);
}

void write_cost_inputs(const fs::path& dir) {
  const aw::Schema key = {{"person_id", Type::Utf8}, {"year", Type::Int32}};
  auto with = [&](std::vector<aw::Field> more) {
    aw::Schema s = key;
    s.insert(s.end(), more.begin(), more.end());
    return s;
  };
  // 10 + 10 + 8 + 6 (CSV) + 6 million rows.
  write_rows(dir / "lpr_cost_placeholder.arrow",
             with({{"contact_count", Type::Int64}, {"cost", Type::Float64}}), 5 * kPersons,
             [&](int64_t i, aw::Batch& b) {
               // Row i belongs to person i / 5, so each person's rows sit next to each other.
               b[0].texts.push_back(person_id(i / 5));
               b[1].ints.push_back(year_of(i / 5, i % 5));
               b[2].ints.push_back(i % 4);
               // One cost cell in three is null.
               b[3].floats.push_back(i % 3 == 0 ? std::optional<double>() : 125.5);
             });
  write_rows(
      dir / "lmdb_usage.arrow",
      with({{"dispenses", Type::UInt32}, {"packages", Type::Float64}, {"volume", Type::Float64}}),
      5 * kPersons, [&](int64_t i, aw::Batch& b) {
        b[0].texts.push_back(person_id(i / 5));
        b[1].ints.push_back(year_of(i / 5, 5 + i % 5));
        b[2].ints.push_back(1 + i % 3);
        b[3].floats.push_back(2.0);
        b[4].floats.push_back(0.5);
      });
  write_rows(dir / "lmdb_cost_placeholder.arrow", with({{"cost", Type::Float64}}), 4 * kPersons,
             [&](int64_t i, aw::Batch& b) {
               b[0].texts.push_back(person_id(i / 4));
               b[1].ints.push_back(year_of(i / 4, 5 + i % 4));
               b[2].floats.push_back(80.0);
             });
  // This input is written as CSV, so the load also exercises a text reader.
  std::ofstream csv(dir / "primary_care_usage.csv");
  csv << "person_id,year,contacts,services\n";
  for (int64_t i = 0; i < 3 * kPersons; ++i) {
    csv << person_id(i / 3) << ',' << year_of(i / 3, 10 + i % 3) << ",2,1.5\n";
  }
  csv.close();
  write_rows(dir / "hospital_drugs_usage.arrow",
             with({{"dispenses", Type::UInt32}, {"adm_price", Type::Float64}}), 3 * kPersons,
             [&](int64_t i, aw::Batch& b) {
               b[0].texts.push_back(person_id(i / 3));
               b[1].ints.push_back(year_of(i / 3, 12 + i % 3));
               b[2].ints.push_back(1);
               b[3].floats.push_back(300.0);
             });
}

// The marker is written only after write returns, so an interrupted generation leaves no marker
// and is redone on the next run. Delete the folder to force a rewrite after changing the writers.
void ensure_inputs(const char* marker, void (*write)(const fs::path&)) {
  const fs::path dir = bench_dir();
  if (fs::exists(dir / marker)) return;
  fs::create_directories(dir);
  write(dir);
  std::ofstream(dir / marker) << "ok\n";
}

void BM_ReadCohortBaseAndScdResultsAndJoin(benchmark::State& state) {
  ensure_inputs("cohort.done", write_cohort_inputs);
  size_t persons = 0;
  for (auto _ : state) {
    // The read is inside the timed loop; with Iterations(1) that single read is the reported time.
    const auto joined = tolvane::read_cohort_persons(bench_dir(), bench_dir() / "cohort_base.arrow",
                                                     bench_dir() / "scd_results.arrow");
    if (!joined) state.SkipWithError("reading failed");
    persons = joined->size();
  }
  state.counters["persons"] = static_cast<double>(persons);
  // VmHWM covers the whole process life, including input generation on a first run and any earlier
  // benchmark in the same process.
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_ReadCohortBaseAndScdResultsAndJoin)->Unit(benchmark::kSecond)->Iterations(1);

// The person index the drug tables build from the cohort persons.
void BM_IndexPersons(benchmark::State& state) {
  ensure_inputs("cohort.done", write_cohort_inputs);
  // The cohort is read once outside the timed loop, so only index_persons is measured.
  const auto persons = tolvane::read_cohort_persons(bench_dir(), bench_dir() / "cohort_base.arrow",
                                                    bench_dir() / "scd_results.arrow");
  for (auto _ : state) {
    const auto index = tolvane::index_persons(*persons);
    benchmark::DoNotOptimize(index.size());
  }
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_IndexPersons)->Unit(benchmark::kSecond)->Iterations(1);

void BM_LoadFiveCostInputs(benchmark::State& state) {
  ensure_inputs("costs.done", write_cost_inputs);
  tolvane::RunConfig config;
  config.input_dir = bench_dir();
  size_t entries = 0;
  // The pool is created before the loop, so thread start-up is not timed; its size follows the CPU
  // affinity.
  brindel::WorkerPool pool(brindel::worker_count_from_affinity());
  for (auto _ : state) {
    const auto map = tolvane::load_person_year_costs(config, pool);
    if (!map) state.SkipWithError("loading failed");
    entries = map ? map->size() : 0;
  }
  state.counters["person_years"] = static_cast<double>(entries);
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_LoadFiveCostInputs)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
