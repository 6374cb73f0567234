/*
 * These tests check the error kinds from open_arrow_input. A folder or a missing path gives an Io
 * error, with EISDIR for the folder. A file that is not Arrow gives an ArrowError whose message
 * starts with the path. arrow_read_error prefixes a reader error's text with "path: ".
 */
#include "tolvane/src/inputs/arrow_input.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/mirrock/arrow_test_files.hpp"

namespace tolvane {
namespace {

using mirrock::testing::ScratchDir;

TEST(OpenArrowInput, FolderAndMissingFileAreIoErrors) {
  ScratchDir dir;
  for (const auto& path : {dir.path(), dir.path() / "absent.arrow"}) {
    auto reader = open_arrow_input(path);
    ASSERT_FALSE(reader);
    EXPECT_TRUE(std::holds_alternative<brindel::IoError>(reader.error())) << path;
  }
  auto folder = open_arrow_input(dir.path());
  EXPECT_EQ(std::get<brindel::IoError>(folder.error()).os_code, EISDIR);
}

TEST(OpenArrowInput, TextFileNamedArrowIsAnArrowErrorNamingThePath) {
  ScratchDir dir;
  const std::string text = "person_id,year\nA,2020\n";
  const auto path = dir.write("lmdb_usage.arrow", {text.begin(), text.end()});
  auto reader = open_arrow_input(path);
  ASSERT_FALSE(reader);
  const auto* error = std::get_if<ArrowError>(&reader.error());
  ASSERT_NE(error, nullptr);
  const std::string prefix = path.string() + ": ";
  EXPECT_EQ(error->message.substr(0, prefix.size()), prefix);
  // Text must follow the prefix: the reader's reason, not just the path.
  EXPECT_GT(error->message.size(), prefix.size());
}

TEST(OpenArrowInput, ReadErrorsCarryThePath) {
  const auto error =
      arrow_read_error("in/x.arrow", mirrock::ArrowReadError::invalid("record batch 2: broken"));
  EXPECT_EQ(std::get<ArrowError>(error).message, "in/x.arrow: record batch 2: broken");
}

}  // namespace
}  // namespace tolvane
