// In process: what run_pipeline makes of its arguments, and the closing line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tolvane/src/pipeline/run_pipeline.hpp"

namespace tolvane {
namespace {

TEST(RunPipeline, HelpIsAnOutcomeNotAnError) {
  const std::vector<std::string> args = {"-h"};
  auto outcome = run_pipeline(args);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(*outcome));
}

TEST(RunPipeline, ParseErrorsAreReturnedUnchanged) {
  const std::vector<std::string> args = {"--top-n-atc", "x"};
  auto outcome = run_pipeline(args);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(render_error(outcome.error()), "InvalidArgument(\"Invalid --top-n-atc\")");
}

TEST(RunPipeline, ClosingLineShowsTheOutputFolderAsGiven) {
  EXPECT_EQ(closing_line(std::filesystem::path("out/x")), "Done. Outputs written to out/x\n");
  EXPECT_EQ(closing_line(std::filesystem::path(".") / "descriptive_kiln"),
            "Done. Outputs written to ./descriptive_kiln\n");
}

}  // namespace
}  // namespace tolvane
