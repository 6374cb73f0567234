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

// Every file below folder, by path relative to it, sorted.
std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
  }
  std::sort(files.begin(), files.end());
  return files;
}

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
  const fs::path one = root_ / "one";
  const std::vector<fs::path> files = files_below(one);
  // The model tables carry the bootstrap intervals; they must be among the compared files.
  ASSERT_TRUE(std::find(files.begin(), files.end(),
                        fs::path("out/protocol_two_part_annual_models.csv")) != files.end());
  for (unsigned workers : {3u, 8u}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    const std::string name = "w" + std::to_string(workers);
    run_with_workers(workers, name);
    const fs::path many = root_ / name;
    ASSERT_EQ(files_below(many), files);
    for (const fs::path& file : files) {
      EXPECT_TRUE(slurp(one / file) == slurp(many / file)) << file;
    }
  }
}

}  // namespace
}  // namespace tolvane::testing
