// The complete run on an input folder, with the wall time, CPU time and memory of each stage.
//   whole_run [--tsv FILE] [--workers N] <the tool's own options>
// Runs exactly what the tool runs (same option parsing, same stages, same outputs) and
// prints one Markdown table on standard output; --tsv also writes the figures for scripts.
// --workers sets the run's worker count (default: the CPUs of the affinity mask, as the tool
// uses), to see how time and memory scale with it; the tool itself has no such option.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brindel/src/worker_pool.hpp"
#include "tolvane/src/core/command_line.hpp"
#include "tolvane/src/pipeline/run_pipeline.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  Clock::time_point wall;
  double cpu_seconds = 0.0;
};

Sample sample_now() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {Clock::now(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

double current_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

// Bytes the allocator has handed out and not yet taken back: what the run still holds,
// unlike the resident size, which keeps freed pages the allocator has not returned.
double heap_in_use_mib() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

struct StageFigures {
  std::string name;
  double wall_seconds = 0.0;
  double cpu_seconds = 0.0;
  double peak_rss_mib = 0.0;  // process peak when the stage ended
  double end_rss_mib = 0.0;
  double end_heap_mib = 0.0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string tsv_path;
  unsigned workers = brindel::worker_count_from_affinity();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--tsv" && i + 1 < argc) {
      tsv_path = argv[++i];
      continue;
    }
    if (std::string_view(argv[i]) == "--workers" && i + 1 < argc) {
      workers = static_cast<unsigned>(std::stoul(argv[++i]));
      continue;
    }
    args.emplace_back(argv[i]);
  }
  auto parsed = tolvane::parse_args(args);
  if (!parsed || !std::holds_alternative<tolvane::RunConfig>(*parsed)) {
    std::fprintf(stderr, "usage: whole_run [--tsv FILE] [--workers N] <tolvane options>\n");
    return 2;
  }
  const auto& config = std::get<tolvane::RunConfig>(*parsed);

  std::vector<StageFigures> stages;
  Sample started;
  const Sample run_start = sample_now();
  auto observer = [&](std::string_view stage, tolvane::StepEvent event) {
    if (event == tolvane::StepEvent::OutputChange) return;
    if (event == tolvane::StepEvent::Start) {
      started = sample_now();
      return;
    }
    const Sample ended = sample_now();
    stages.push_back({std::string(stage),
                      std::chrono::duration<double>(ended.wall - started.wall).count(),
                      ended.cpu_seconds - started.cpu_seconds, peak_rss_mib(), current_rss_mib(),
                      heap_in_use_mib()});
    // Progress for long national runs; the table on standard output stays clean.
    std::fprintf(stderr, "%s: %.2f s\n", stages.back().name.c_str(), stages.back().wall_seconds);
  };
  const auto status = tolvane::run_steps(config, workers, observer);
  const Sample run_end = sample_now();
  if (!status) {
    std::fprintf(stderr, "the run failed at stage %s\n",
                 stages.empty() ? "?" : stages.back().name.c_str());
    return 1;
  }
  const double total_wall = std::chrono::duration<double>(run_end.wall - run_start.wall).count();
  const double total_cpu = run_end.cpu_seconds - run_start.cpu_seconds;

  std::printf(
      "| Stage | Wall s | Share | CPU s | Peak RSS MiB | RSS at end MiB | Heap at end MiB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& s : stages) {
    std::printf("| %s | %.2f | %.1f%% | %.2f | %.0f | %.0f | %.0f |\n", s.name.c_str(),
                s.wall_seconds, total_wall > 0 ? 100.0 * s.wall_seconds / total_wall : 0.0,
                s.cpu_seconds, s.peak_rss_mib, s.end_rss_mib, s.end_heap_mib);
  }
  std::printf("| **whole run** | **%.2f** | 100%% | %.2f | **%.0f** | | |\n", total_wall, total_cpu,
              peak_rss_mib());

  if (!tsv_path.empty()) {
    std::ofstream tsv(tsv_path);
    tsv << "stage\twall_s\tcpu_s\tpeak_rss_mib\tend_rss_mib\tend_heap_mib\n";
    for (const auto& s : stages) {
      tsv << s.name << '\t' << s.wall_seconds << '\t' << s.cpu_seconds << '\t' << s.peak_rss_mib
          << '\t' << s.end_rss_mib << '\t' << s.end_heap_mib << '\n';
    }
    tsv << "whole run\t" << total_wall << '\t' << total_cpu << '\t' << peak_rss_mib() << "\t\t\n";
  }
  return 0;
}
