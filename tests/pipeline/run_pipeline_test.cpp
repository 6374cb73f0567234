// In process: what run_pipeline makes of its arguments, and the closing line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "tests/pipeline/run_outputs.hpp"
#include "tests/pipeline/tool_process.hpp"
#include "tolvane/src/core/command_line.hpp"
#include "tolvane/src/pipeline/run_pipeline.hpp"

namespace tolvane {
namespace {

// A help flag makes run_pipeline succeed with a HelpRequested outcome rather than fail.
TEST(RunPipeline, HelpIsAnOutcomeNotAnError) {
  const std::vector<std::string> args = {"-h"};
  auto outcome = run_pipeline(args);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(*outcome));
}

// "x" is not a number; the parser's InvalidArgument error comes back with its message as set.
TEST(RunPipeline, ParseErrorsAreReturnedUnchanged) {
  const std::vector<std::string> args = {"--top-n-atc", "x"};
  auto outcome = run_pipeline(args);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(render_error(outcome.error()), "InvalidArgument(\"Invalid --top-n-atc\")");
}

// The path is printed as given, not made absolute: ./descriptive_kiln keeps its leading ./, and
// the line ends in a newline.
TEST(RunPipeline, ClosingLineShowsTheOutputFolderAsGiven) {
  EXPECT_EQ(closing_line(std::filesystem::path("out/x")), "Done. Outputs written to out/x\n");
  EXPECT_EQ(closing_line(std::filesystem::path(".") / "descriptive_kiln"),
            "Done. Outputs written to ./descriptive_kiln\n");
}

namespace fs = std::filesystem;
using RunSteps = testing::ScratchProcessTest;

// Memory that runs out mid-run, on one worker or several, ends the run as the system's
// out-of-memory error; the tables written before it stay.
TEST_F(RunSteps, AllocationFailureIsTheOutOfMemoryIoError) {
  // Under the scratch root, which TearDown removes.
  const fs::path out = root_ / "out";
  const std::vector<std::string> args = {
      "--input-dir",       testing::example_inputs().string(), "--output-dir",     out.string(),
      "--safe-export-dir", (root_ / "safe").string(),          "--bootstrap-iter", "20"};
  auto parsed = parse_args(args);
  ASSERT_TRUE(parsed && std::holds_alternative<RunConfig>(*parsed));
  // Two failures at the same point: a direct std::bad_alloc, and a reserve of one element more
  // than max_size.
  const std::function<void()> failures[] = {
      [] { throw std::bad_alloc(); },
      [] { std::vector<double>().reserve(std::vector<double>().max_size() + 1); },
  };
  // The descriptive and the matching tables come before the protocol models.
  const std::vector<testing::TableColumns> written(testing::kAlwaysWritten.begin(),
                                                   testing::kAlwaysWritten.begin() + 11);
  for (const unsigned workers : {1u, 4u}) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(::testing::Message() << workers << " workers");
      // Clears the previous pass's tables so the listing sees only this run.
      fs::remove_all(out);
      const Status status = run_steps(std::get<RunConfig>(*parsed), workers,
                                      [&](std::string_view stage, StepEvent event) {
                                        if (stage == "protocol models" && event == StepEvent::Start)
                                          failure();
                                      });
      ASSERT_FALSE(status);
      EXPECT_EQ(render_error(status.error()),
                "Io(Os { code: 12, kind: OutOfMemory, message: \"Cannot allocate memory\" })");
      // entries drops the lock file and sorts, matching file_names' sorted list.
      EXPECT_EQ(testing::entries(out), testing::file_names(written));
    }
  }
}

}  // namespace
}  // namespace tolvane
