#pragma once
// A private folder per fuzzer process for readers that only take paths; removed at exit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tolvane::fuzz {

class ScratchDir {
 public:
  ScratchDir() {
    // Memory-backed when available: every run writes its input as a file.
    const std::filesystem::path shm = "/dev/shm";
    std::error_code ec;
    const auto base =
        std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    root_ = base / ("tolvane_fuzz_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_, ec);
    std::filesystem::create_directories(root_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Empties `name` below the root (creating it) and returns its path.
  std::filesystem::path fresh_folder(const std::string& name) const {
    const auto dir = root_ / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
  }

  static void write(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }

 private:
  std::filesystem::path root_;
};

// One per process; libFuzzer never returns from main, so it is torn down by exit().
inline ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

}  // namespace tolvane::fuzz
