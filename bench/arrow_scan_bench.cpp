// Scanning speed of the Arrow cell accessors over a 10-million-row column.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mirrock/src/arrow_decode.hpp"
#include "tools/arrow_writer/arrow_file_writer.hpp"

namespace {

namespace aw = arrow_writer;
constexpr size_t kBatches = 10;
constexpr size_t kBatchRows = 1'000'000;

// Removes the scan file when the process ends.
struct ScratchFile {
  std::filesystem::path path;
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// Writes the file once per process: a cost column with a few nulls and a person id column.
const std::filesystem::path& scan_file() {
  static const ScratchFile scratch{[] {
    auto file = std::filesystem::temp_directory_path() /
                ("arrow_scan_bench_" + std::to_string(::getpid()) + ".arrow");
    aw::ArrowFileWriter writer(file, {{"cost", aw::Type::Float64}, {"person_id", aw::Type::Utf8}});
    for (size_t b = 0; b < kBatches; ++b) {
      aw::Column cost;
      aw::Column id;
      for (size_t i = 0; i < kBatchRows; ++i) {
        const size_t n = b * kBatchRows + i;
        cost.floats.push_back(n % 17 == 0 ? std::nullopt : std::optional(double(n % 5000)));
        id.texts.push_back("P" + std::to_string(100000000 + n));
      }
      writer.write_batch({cost, id});
    }
    writer.finish();
    return file;
  }()};
  return scratch.path;
}

std::vector<mirrock::RecordBatch> load_batches() {
  auto reader = mirrock::ArrowFileReader::open(scan_file());
  std::vector<mirrock::RecordBatch> batches;
  for (size_t b = 0; reader && b < reader->batch_count(); ++b)
    batches.push_back(*reader->read_batch(b));
  return batches;
}

void BM_NumericCellScan(benchmark::State& state) {
  const auto batches = load_batches();
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& batch : batches) {
      for (size_t row = 0; row < batch.num_rows(); ++row) {
        sum += mirrock::numeric_cell(batch, 0, row).value_or(0.0);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBatches * kBatchRows));
}
BENCHMARK(BM_NumericCellScan)->Unit(benchmark::kMillisecond);

void BM_TextCellScan(benchmark::State& state) {
  const auto batches = load_batches();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& batch : batches) {
      for (size_t row = 0; row < batch.num_rows(); ++row) {
        bytes += mirrock::text_cell(batch, 1, row)->size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBatches * kBatchRows));
}
BENCHMARK(BM_TextCellScan)->Unit(benchmark::kMillisecond);

// Reading and checking every batch, then copying every text cell: the whole cost of a text
// column to a loader, UTF-8 check included (page cache warm).
void BM_ReadAndScanText(benchmark::State& state) {
  auto reader = mirrock::ArrowFileReader::open(scan_file());
  for (auto _ : state) {
    size_t bytes = 0;
    for (size_t b = 0; b < reader->batch_count(); ++b) {
      const auto batch = reader->read_batch(b);
      for (size_t row = 0; row < batch->num_rows(); ++row) {
        bytes += mirrock::text_cell(*batch, 1, row)->size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBatches * kBatchRows));
}
BENCHMARK(BM_ReadAndScanText)->Unit(benchmark::kMillisecond);

// Reading and checking every batch from the file (page cache warm).
void BM_ReadBatches(benchmark::State& state) {
  auto reader = mirrock::ArrowFileReader::open(scan_file());
  for (auto _ : state) {
    size_t rows = 0;
    for (size_t b = 0; b < reader->batch_count(); ++b) rows += reader->read_batch(b)->num_rows();
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBatches * kBatchRows));
}
BENCHMARK(BM_ReadBatches)->Unit(benchmark::kMillisecond);

}  // namespace
