// Puts arbitrary bytes as x.csv, then as x.json, alone in an output folder and runs the
// disclosure check. An exported copy must pass the check again unchanged: nothing left to
// mask and the same bytes written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "brindel/src/open_folder.hpp"
#include "fuzz/scratch_dir.hpp"
#include "tolvane/src/output/disclosure_control.hpp"

namespace {

constexpr uint64_t kMinCell = 5;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Pretty JSON indents every level, so a copy grows with the square of the nesting depth
// whatever the writer does; deeper inputs would only make the runs slow.
bool nests_deeply(const uint8_t* data, size_t size) {
  constexpr int kMaxDepth = 256;
  int depth = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '[' || data[i] == '{') {
      if (++depth > kMaxDepth) return true;
    } else if ((data[i] == ']' || data[i] == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

brindel::OpenFolder open_folder(const std::filesystem::path& path) {
  auto folder = brindel::OpenFolder::open(path);
  check(folder.has_value());
  return std::move(*folder);
}

void check_copy_is_stable(const std::filesystem::path& copy_dir, const std::string& name) {
  const auto again_dir = tolvane::fuzz::scratch().fresh_folder("again");
  const auto again =
      tolvane::disclosure_control(open_folder(copy_dir), open_folder(again_dir), kMinCell);
  check(again.has_value() && again->size() == 1);
  const tolvane::DisclosureReportRow& row = again->front();
  check(row.status == "exported" && row.masked_cells == 0);
  check(contents(again_dir / name) == contents(copy_dir / name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const std::string name : {"x.csv", "x.json"}) {
    if (name == "x.json" && nests_deeply(data, size)) continue;
    const auto output_dir = tolvane::fuzz::scratch().fresh_folder("output");
    const auto safe_dir = tolvane::fuzz::scratch().fresh_folder("safe");
    tolvane::fuzz::ScratchDir::write(output_dir / name, data, size);
    const auto rows =
        tolvane::disclosure_control(open_folder(output_dir), open_folder(safe_dir), kMinCell);
    if (!rows) continue;
    check(rows->size() == 1 && rows->front().file == name);
    if (rows->front().output_file) check_copy_is_stable(safe_dir, name);
  }
  return 0;
}
