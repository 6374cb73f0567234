#include "brindel/src/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brindel {
namespace {

// Work whose length varies from task to task, so later tasks often finish first.
uint64_t spin(uint64_t rounds) {
  uint64_t x = rounds;
  for (uint64_t r = 0; r < rounds * 2000; ++r) x = x * 6364136223846793005ull + 1;
  return x;
}

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TEST(WorkerPool, ResultsComeBackInAddOrder) {
  for (unsigned workers : {1u, 2u, 5u, 8u}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    WorkerPool pool(workers);
    OrderedTasks<uint64_t> tasks(pool);
    for (uint64_t i = 0; i < 300; ++i) {
      tasks.add([i] {
        volatile uint64_t sink = spin((300 - i) % 17);
        (void)sink;
        return i * i;
      });
    }
    EXPECT_EQ(tasks.pending(), 300u);
    for (uint64_t i = 0; i < 150; ++i) ASSERT_EQ(tasks.take(), i * i);
    const std::vector<uint64_t> rest = tasks.take_all();
    ASSERT_EQ(rest.size(), 150u);
    for (uint64_t i = 150; i < 300; ++i) ASSERT_EQ(rest[i - 150], i * i);
  }
}

TEST(WorkerPool, OneWorkerRunsEverythingOnTheCallerInOrder) {
  WorkerPool pool(1);
  const size_t threads_before = thread_count();
  const std::thread::id caller = std::this_thread::get_id();
  OrderedTasks<int> tasks(pool);
  std::vector<int> ran;
  for (int i = 0; i < 20; ++i) {
    tasks.add([&, i] {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      ran.push_back(i);
      return i;
    });
  }
  EXPECT_TRUE(ran.empty());  // nothing runs before it is waited for
  tasks.take_all();
  EXPECT_EQ(ran, (std::vector<int>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                   10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(thread_count(), threads_before);
}

// The caller is one of the workers: a pool of n starts n - 1 threads, and no more than n
// threads ever run its tasks.
TEST(WorkerPool, StartsOneThreadFewerThanItsWorkers) {
  const size_t before = thread_count();
  WorkerPool pool(4);
  EXPECT_EQ(thread_count(), before + 3);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  OrderedTasks<int> tasks(pool);
  for (int i = 0; i < 400; ++i) {
    tasks.add([&, i] {
      spin(3);
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
      return i;
    });
  }
  tasks.take_all();
  EXPECT_LE(seen.size(), 4u);
}

TEST(WorkerPool, TakeRethrowsATaskFailureInItsPlace) {
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    WorkerPool pool(workers);
    OrderedTasks<int> tasks(pool);
    for (int i = 0; i < 60; ++i) {
      tasks.add([i] {
        if (i == 37) throw std::runtime_error("task failed");
        return i;
      });
    }
    for (int i = 0; i < 37; ++i) ASSERT_EQ(tasks.take(), i);
    EXPECT_THROW(tasks.take(), std::runtime_error);
    EXPECT_EQ(tasks.take(), 38);
  }
}

// Tasks that wait for lists of their own: with two workers every thread may be waiting at
// once, and still each list gets its tasks run.
TEST(WorkerPool, NestedListsFinish) {
  WorkerPool pool(2);
  OrderedTasks<uint64_t> outer(pool);
  for (uint64_t i = 0; i < 12; ++i) {
    outer.add([&pool, i] {
      OrderedTasks<uint64_t> inner(pool);
      for (uint64_t k = 0; k < 30; ++k) inner.add([i, k] { return i * 100 + k; });
      uint64_t sum = 0;
      for (const uint64_t v : inner.take_all()) sum += v;
      return sum;
    });
  }
  for (uint64_t i = 0; i < 12; ++i) EXPECT_EQ(outer.take(), i * 3000 + 435);
}

// A list dropped before its results are taken: tasks not yet started never run, started
// ones have finished when the list is gone.
TEST(WorkerPool, DroppedListRunsNoMoreTasks) {
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    std::atomic<int> ran{0};
    int after_drop = 0;
    {
      WorkerPool pool(workers);
      {
        OrderedTasks<int> tasks(pool);
        for (int i = 0; i < 200; ++i) {
          tasks.add([&ran] {
            spin(2);
            return ++ran;
          });
        }
      }
      after_drop = ran.load();
    }
    EXPECT_EQ(ran.load(), after_drop);
    if (workers == 1) {
      EXPECT_EQ(after_drop, 0);
    }
  }
}

TEST(WorkerPool, WorkerCountFollowsTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(worker_count_from_affinity(), static_cast<unsigned>(CPU_COUNT(&original)));
  int first = 0;
  while (!CPU_ISSET(first, &original)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(worker_count_from_affinity(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
}  // namespace brindel
