// The process frame: runs the pipeline and maps its outcome to what the user sees.
//   help:    the usage text and an empty line on standard output, status 0;
//   success: the closing line on standard output, status 0;
//   failure: "Error: " + the debug rendering + LF on standard error, status 1;
//   stopped: SIGHUP, SIGINT or SIGTERM end it at once, as process 1 of a PID namespace too.
// Standard output that cannot take its text is a failure too. Nothing else is ever printed.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brindel/src/io_error.hpp"
#include "tolvane/src/core/pipeline_error.hpp"
#include "tolvane/src/pipeline/run_pipeline.hpp"

namespace {

// Writes and flushes the text; false when the stream did not take all of it.
bool write_all(std::FILE* stream, std::string_view text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

int report_failure(const tolvane::PipelineError& error) {
  write_all(stderr, "Error: " + tolvane::render_error(error) + "\n");
  return 1;
}

// The last text on standard output; a closing line that never arrived is no success.
int print_result(std::string_view text) {
  if (write_all(stdout, text)) return 0;
  return report_failure(brindel::IoError::from_errno(errno != 0 ? errno : EIO));
}

void end_at_once(int signal) {
  ::_exit(128 + signal);
}

// The kernel spares process 1 of a PID namespace (a container's entry point) every signal
// whose action is the default. Handled, Ctrl-C, `kill` and a hang-up end it there at once,
// as they end any other run, leaving the same files; its status is then the one a shell
// shows for a process a signal ended, since process 1 cannot die by one. A signal ignored
// from the start (nohup) stays ignored, as elsewhere.
void end_on_stop_signals_as_process_1() {
  if (::getpid() != 1) return;
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) continue;
    action.sa_handler = end_at_once;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A pipe without reader or the file-size limit would kill the process without a word;
  // ignored, they fail the write that meets them (EPIPE, EFBIG) and end the run as an I/O
  // error of that output.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  end_on_stop_signals_as_process_1();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto outcome = tolvane::run_pipeline(args);
  if (!outcome) return report_failure(outcome.error());
  if (std::holds_alternative<tolvane::HelpRequested>(*outcome)) {
    return print_result(std::string(tolvane::usage_text()) + "\n");
  }
  return print_result(tolvane::closing_line(std::get<tolvane::RunCompleted>(*outcome).output_dir));
}
