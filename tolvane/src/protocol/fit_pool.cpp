/*
 * Keeps a process-wide worker count override, where zero means the hardware concurrency is used;
 * that is floored at 1 because it may report 0.
 */
#include "tolvane/src/protocol/fit_pool.hpp"

#include <atomic>

namespace tolvane {
namespace {

std::atomic<unsigned> chosen_worker_count{0};

}  // namespace

unsigned fit_worker_count() {
  const unsigned chosen = chosen_worker_count.load(std::memory_order_relaxed);
  if (chosen > 0) return chosen;
  return std::max(1u, std::thread::hardware_concurrency());
}

void set_fit_worker_count(unsigned count) {
  chosen_worker_count.store(count, std::memory_order_relaxed);
}

}  // namespace tolvane
