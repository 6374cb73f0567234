// Allocation failures inside the pool's own bookkeeping reach the caller as exceptions and
// never end the process. The binary's operator new fails on request, on this thread only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "brindel/src/worker_pool.hpp"

namespace {
// The allocation that many allocations from now on this thread fails; none when negative.
thread_local long allocations_until_failure = -1;
}  // namespace

void* operator new(std::size_t size) {
  if (allocations_until_failure >= 0 && allocations_until_failure-- == 0) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace brindel {
namespace {

// Each add fails at its first, second or third allocation (making the task, growing the
// list, queueing it; the lists grow only now and then): an add that throws adds nothing,
// the others' results come back in order.
TEST(WorkerPoolAllocation, FailedAddThrowsAndAddsNothing) {
  for (const unsigned workers : {1u, 3u}) {
    for (const long failing : {0L, 1L, 2L}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, allocation " << failing);
      WorkerPool pool(workers);
      OrderedTasks<int> tasks(pool);
      std::vector<int> added;
      size_t failures = 0;
      for (int i = 0; i < 300; ++i) {
        std::function<int()> task = [i] { return i; };
        bool failed = false;
        allocations_until_failure = failing;
        try {
          tasks.add(std::move(task));
        } catch (const std::bad_alloc&) {
          failed = true;
        }
        allocations_until_failure = -1;
        if (failed) {
          ++failures;
        } else {
          added.push_back(i);
        }
      }
      EXPECT_GT(failures, 0u);
      EXPECT_EQ(tasks.take_all(), added);
    }
  }
}

// A list dropped while a worker runs one of its tasks waits for that task without
// allocating: a destructor that needed memory would end the process when there is none.
TEST(WorkerPoolAllocation, DroppingAListAllocatesNothing) {
  WorkerPool pool(2);
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  {
    OrderedTasks<int> tasks(pool);
    tasks.add([&] {
      started = true;
      started.notify_all();
      release.wait(false);
      return 0;
    });
    for (int i = 0; i < 10; ++i) tasks.add([i] { return i; });
    started.wait(false);
    allocations_until_failure = 0;
    release = true;
    release.notify_all();
  }
  EXPECT_EQ(allocations_until_failure, 0);
  allocations_until_failure = -1;
}

}  // namespace
}  // namespace brindel
