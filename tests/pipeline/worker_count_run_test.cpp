// The whole run with one worker thread and with several: every output file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "tests/pipeline/run_outputs.hpp"
#include "tests/pipeline/tool_process.hpp"
#include "tolvane/src/core/command_line.hpp"
#include "tolvane/src/pipeline/run_pipeline.hpp"

namespace tolvane::testing {
namespace {

class WorkerCountRun : public ScratchProcessTest {
 protected:
  // One run in-process into root/out and root/safe, then moved to root/<name>, so every run
  // writes under the same paths.
  void run_with_workers(unsigned workers, const std::string& name) {
    const std::vector<std::string> args = {"--input-dir",       example_inputs().string(),
                                           "--output-dir",      (root_ / "out").string(),
                                           "--safe-export-dir", (root_ / "safe").string(),
                                           "--bootstrap-iter",  "40"};
    auto parsed = parse_args(args);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_TRUE(std::holds_alternative<RunConfig>(*parsed));
    const Status status = run_steps(std::get<RunConfig>(*parsed), workers);
    ASSERT_TRUE(status.has_value());
    fs::create_directory(root_ / name);
    fs::rename(root_ / "out", root_ / name / "out");
    fs::rename(root_ / "safe", root_ / name / "safe");
  }
};

TEST_F(WorkerCountRun, OutputsAreByteIdenticalForAnyWorkerCount) {
  run_with_workers(1, "one");
  const auto one = files_below(root_ / "one");
  // The model tables carry the bootstrap intervals; they must be among the compared files.
  ASSERT_TRUE(one.contains("out/protocol_two_part_annual_models.csv"));
  for (unsigned workers : {3u, 8u}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    const std::string name = "w" + std::to_string(workers);
    run_with_workers(workers, name);
    const auto many = files_below(root_ / name);
    ASSERT_EQ(many.size(), one.size());
    for (const auto& [file, bytes] : one) {
      const auto found = many.find(file);
      ASSERT_NE(found, many.end()) << file;
      EXPECT_TRUE(found->second == bytes) << file;
    }
  }
}

}  // namespace
}  // namespace tolvane::testing
