/*
 * These tests check how read_json_document sorts its failures. A readable file parses to a
 * document. Malformed bytes give a Json error carrying the mirrock parser's own message and stop
 * position. A FIFO, a link to a device, or a folder give Io errors. The fixture uses a per-process
 * folder under the temp directory and clears any leftover copy of it first.
 */
#include "tolvane/src/core/json_document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "mirrock/src/json_document.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

class JsonFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tolvane_json_document_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(JsonFile, OpenFailuresAreIoAndParseFailuresJson) {
  std::ofstream(dir_ / "t.json") << "[{\"a\": 1}]";
  const auto read = read_json_document(dir_ / "t.json");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0]["a"], 1);

  // The reader's message (mirrock's, which gives the JSON library's words) and where it
  // stopped, whatever follows a NUL byte included.
  const std::pair<std::string, std::string> broken[] = {
      {"[1,", "line: 1, column: 4"},
      {std::string("[]\0[1]", 6), "line: 1, column: 3"},
  };
  for (const auto& [bytes, position] : broken) {
    // The file is opened in binary mode so the embedded NUL byte is written as-is.
    std::ofstream(dir_ / "bad.json", std::ios::binary) << bytes;
    const auto bad = read_json_document(dir_ / "bad.json");
    ASSERT_FALSE(bad);
    // Parsing the same bytes directly supplies the expected message, so the test does not depend
    // on the JSON library's wording.
    const auto reader = mirrock::parse_json_document(bytes);
    ASSERT_FALSE(reader);
    EXPECT_EQ(render_error(bad.error()),
              "Json(Error(\"" + reader.error().message + "\", " + position + "))");
  }

  // Neither the FIFO nor /dev/zero reached through a link is a regular file. Both give the same
  // custom InvalidInput error.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.json");
  for (const char* name : {"fifo.json", "zero.json"}) {
    const auto other = read_json_document(dir_ / name);
    ASSERT_FALSE(other);
    EXPECT_EQ(render_error(other.error()),
              R"(Io(Custom { kind: InvalidInput, error: "not a regular file" }))");
  }
  const auto folder = read_json_document(dir_);
  ASSERT_FALSE(folder);
  // A folder does not give the custom error; it gives an Os error carrying EISDIR.
  EXPECT_EQ(std::get<brindel::IoError>(folder.error()).os_code, EISDIR);
}

}  // namespace
}  // namespace tolvane
