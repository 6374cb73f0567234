/*
 * Gives each test a fresh scratch directory, named by process id and a per-process counter, that
 * takes files as raw bytes and is deleted with its contents when the object goes out of scope.
 */
#pragma once
// Scratch files for the Arrow reader tests, removed with the fixture.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mirrock::testing {

class ScratchDir {
 public:
  ScratchDir()
      : path_(base() /
              ("arrow_reader_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Removal errors are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const auto file = path_ / name;
    // Opening truncates, so loops that reuse one file name get fresh contents each time.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  // Memory-backed when available: the corruption sweeps write thousands of small files.
  static std::filesystem::path base() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored)
               ? std::filesystem::path("/dev/shm")
               : std::filesystem::temp_directory_path();
  }

  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace mirrock::testing
