// The synthetic input generator's command line: it writes only into a folder it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pipeline/tool_process.hpp"

namespace tolvane::testing {
namespace {

using ExampleGenerator = ScratchProcessTest;

const std::string kUsage = "usage: make_example_inputs --persons N --seed S --out DIR\n";

ProcessResult generate(const fs::path& work, const fs::path& capture,
                       const std::vector<std::string>& args) {
  return run_program(TOLVANE_INPUT_GENERATOR, args, work, capture);
}

// Without a folder to write into it once wrote over the committed examples; it now writes
// nothing anywhere.
TEST_F(ExampleGenerator, RefusesWithItsUsageTextUnlessGivenAnOutputFolder) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--persons", "20", "--seed", "3"},
      {"--out", ""},
      {"--persons", "20", "--out"},
      {"--out", "in", "--frobnicate", "1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult r = generate(work_, root_, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(entries(work_).empty());
  }
}

TEST_F(ExampleGenerator, WritesTheInputFolderItIsGiven) {
  const ProcessResult r = generate(work_, root_, {"--persons", "20", "--seed", "3", "--out", "in"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(entries(work_), std::vector<std::string>{"in"});
  EXPECT_TRUE(fs::exists(work_ / "in" / "cohort_base.arrow"));
  EXPECT_TRUE(fs::exists(work_ / "in" / "scd_results.arrow"));
}

}  // namespace
}  // namespace tolvane::testing
