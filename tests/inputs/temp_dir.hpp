#pragma once
// A fresh folder per test, removed afterwards, with helpers to write and read small files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "brindel/src/open_folder.hpp"

namespace tolvane::testing {

// The folder held open, as a run holds its folders; a folder that cannot be opened fails
// the test.
inline brindel::OpenFolder open_folder(const std::filesystem::path& path) {
  auto folder = brindel::OpenFolder::open(path);
  if (!folder)
    throw std::runtime_error("cannot open " + path.string() + ": " + folder.error().message);
  return std::move(*folder);
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("tolvane_inputs_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
            info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(const std::string& name, const std::string& text) const {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
};

}  // namespace tolvane::testing
