/*
 * TempDir makes a fresh folder under the system temp directory, named by process id and a counter
 * shared by all instances. It wipes any leftover folder of that name first and removes the folder
 * on destruction. read_file and write_file move whole files as raw bytes. data_path locates the
 * expected output files under the TOLVANE_TEST_DATA root.
 */
#pragma once
// Scratch folders and whole-file reads for the output tests.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tolvane::test {

class TempDir {
 public:
  TempDir() {
    // The process id keeps concurrent test processes apart. The atomic counter keeps folders made
    // by threads of one process apart.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tolvane_output_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload is used so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time when destroyed.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // If the file cannot be opened, the stream yields no characters and the result is an empty
  // string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::filesystem::path data_path(const std::string& name) {
  return std::filesystem::path(TOLVANE_TEST_DATA) / "output" / name;
}

}  // namespace tolvane::test
