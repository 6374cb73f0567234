// The process frame: runs the pipeline and maps its outcome to what the user sees.
//   help:    the usage text and an empty line on standard output, status 0;
//   success: the closing line on standard output, status 0;
//   failure: "Error: " + the debug rendering + LF on standard error, status 1.
// Nothing else is ever printed.
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/pipeline/run_pipeline.hpp"

namespace {

void write_all(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto outcome = tolvane::run_pipeline(args);
  if (!outcome) {
    write_all(stderr, "Error: " + tolvane::render_error(outcome.error()) + "\n");
    return 1;
  }
  if (std::holds_alternative<tolvane::HelpRequested>(*outcome)) {
    write_all(stdout, std::string(tolvane::usage_text()) + "\n");
    return 0;
  }
  write_all(stdout, tolvane::closing_line(std::get<tolvane::RunCompleted>(*outcome).output_dir));
  return 0;
}
