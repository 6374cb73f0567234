// Preloaded into the tool by the tests of a stopped run: as the run is about to put its first
// output in place (its first rename), the thread doing it sends itself the signal whose
// number TOLVANE_TEST_STOP_SIGNAL holds, as Ctrl-C or `kill` may reach a run there. What
// then happens is the tool's own doing; a process that goes on renames as it would have.
#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static std::atomic<bool> sent = false;
  const char* signal = std::getenv("TOLVANE_TEST_STOP_SIGNAL");
  if (signal != nullptr && !sent.exchange(true)) ::raise(std::atoi(signal));
  using Renameat = int (*)(int, const char*, int, const char*);
  static const auto real = reinterpret_cast<Renameat>(::dlsym(RTLD_NEXT, "renameat"));
  return real(from_folder, from, to_folder, to);
}
