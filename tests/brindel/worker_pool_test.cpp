#include "brindel/src/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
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

// Starts threads as the pool asks, refusing every one after the first `allowed`, and keeps
// the ids of those it started.
struct CountingStarter {
  explicit CountingStarter(size_t allowed = SIZE_MAX) : allowed(allowed) {}

  ThreadStarter starter() {
    return [this](std::function<void()> work) {
      ++asked;
      if (ids.size() == allowed) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      std::jthread thread = start_thread(std::move(work));
      ids.insert(thread.get_id());
      return thread;
    };
  }

  size_t allowed;
  size_t asked = 0;
  std::set<std::thread::id> ids;
};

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
  CountingStarter started;
  WorkerPool pool(1, started.starter());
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
  EXPECT_EQ(started.asked, 0u);
}

// The caller is one of the workers: a pool of n starts n - 1 threads, and only they and the
// caller run its tasks. A thread the system refuses is done without: the pool runs on the
// threads it has, nested lists included, with the same results.
TEST(WorkerPool, RunsTasksOnTheThreadsItStartedAndTheCaller) {
  for (const size_t allowed : {SIZE_MAX, size_t{2}, size_t{1}, size_t{0}}) {
    SCOPED_TRACE(::testing::Message() << allowed << " threads allowed");
    CountingStarter started(allowed);
    WorkerPool pool(4, started.starter());
    const size_t threads = std::min<size_t>(allowed, 3);
    EXPECT_EQ(started.ids.size(), threads);
    EXPECT_EQ(started.asked, allowed >= 3 ? 3 : allowed + 1);
    EXPECT_EQ(pool.workers(), threads + 1);
    std::set<std::thread::id> allowed_ids = started.ids;
    allowed_ids.insert(std::this_thread::get_id());
    std::mutex mutex;
    std::set<std::thread::id> seen;
    OrderedTasks<uint64_t> tasks(pool);
    for (uint64_t i = 0; i < 40; ++i) {
      tasks.add([&, i] {
        OrderedTasks<uint64_t> inner(pool);
        for (uint64_t k = 0; k < 10; ++k) {
          inner.add([&, i, k] {
            spin(2);
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
            return i * 100 + k;
          });
        }
        uint64_t sum = 0;
        for (const uint64_t v : inner.take_all()) sum += v;
        return sum;
      });
    }
    for (uint64_t i = 0; i < 40; ++i) ASSERT_EQ(tasks.take(), i * 1000 + 45);
    for (const std::thread::id id : seen) EXPECT_TRUE(allowed_ids.contains(id));
  }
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
// once, and still each list gets its tasks run. Repeated, so that a wake-up lost between a
// task finishing and its waiter going to sleep would show as a hang.
TEST(WorkerPool, NestedListsFinish) {
  for (const unsigned workers : {2u, 4u}) {
    WorkerPool pool(workers);
    for (int round = 0; round < 200; ++round) {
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
      for (uint64_t i = 0; i < 12; ++i) ASSERT_EQ(outer.take(), i * 3000 + 435);
    }
  }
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
        // Failures that nobody takes are dropped with their tasks.
        for (int i = 0; i < 200; ++i) {
          tasks.add([&ran] {
            spin(2);
            if (++ran % 2 == 0) throw std::runtime_error("not taken");
            return 0;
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

// A thread waiting for a task that a worker runs, with nothing of its own list left, runs
// what another list has queued. Here the worker's task needs that other task to finish: were
// the waiting thread to sleep instead, the two would wait for each other.
TEST(WorkerPool, WaitingThreadRunsTasksQueuedByOtherLists) {
  WorkerPool pool(2);
  std::atomic<bool> started{false};
  std::atomic<bool> other_ran{false};
  std::thread::id other_thread;
  OrderedTasks<int> waited(pool);
  waited.add([&] {
    started = true;
    started.notify_all();
    other_ran.wait(false);
    return 1;
  });
  started.wait(false);  // the worker holds the task
  OrderedTasks<int> other(pool);
  other.add([&] {
    other_thread = std::this_thread::get_id();
    other_ran = true;
    other_ran.notify_all();
    return 2;
  });
  EXPECT_EQ(waited.take(), 1);
  EXPECT_EQ(other_thread, std::this_thread::get_id());
  EXPECT_EQ(other.take(), 2);
}

TEST(TaskGroup, BlocksCoverTheRangeOnceAndFailuresComeBackInOrder) {
  struct Case {
    size_t count;
    size_t block;
    size_t blocks;
  };
  for (const unsigned workers : {1u, 3u}) {
    WorkerPool pool(workers);
    for (const Case c :
         {Case{0, 4, 0}, Case{1, 4, 1}, Case{12, 4, 3}, Case{10, 3, 4}, Case{5, 0, 5}}) {
      SCOPED_TRACE(::testing::Message()
                   << workers << " workers, " << c.count << " in blocks of " << c.block);
      std::vector<std::atomic<int>> covered(c.count);
      std::atomic<size_t> blocks{0};
      std::atomic<bool> side_ran{false};
      TaskGroup group(pool);
      group.add([&] { side_ran = true; });
      group.add_blocks(c.count, c.block, [&](size_t begin, size_t end) {
        EXPECT_LT(begin, end);
        EXPECT_LE(end - begin, std::max<size_t>(c.block, 1));
        if (end < c.count) {
          EXPECT_EQ(end % std::max<size_t>(c.block, 1), 0u);
        }
        for (size_t i = begin; i < end; ++i) ++covered[i];
        ++blocks;
      });
      group.wait();
      EXPECT_TRUE(side_ran);
      EXPECT_EQ(blocks, c.blocks);
      for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(covered[i], 1) << i;
    }
    TaskGroup failing(pool);
    failing.add([] { throw std::runtime_error("first"); });
    failing.add([] { throw std::logic_error("second"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
  }
}

// At most `ahead` tasks out at once: task i is made only after task i - ahead is consumed,
// so a buffer per i % ahead is never shared by two tasks out at the same time.
TEST(RunWithLookahead, ConsumesInOrderWithAtMostAheadOut) {
  struct Case {
    unsigned workers;
    size_t count;
    size_t ahead;
  };
  for (const Case c :
       {Case{1, 20, 3}, Case{4, 200, 3}, Case{4, 50, 1}, Case{3, 30, 0}, Case{4, 0, 2}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.workers << " workers, " << c.count << " tasks, " << c.ahead << " ahead");
    WorkerPool pool(c.workers);
    const size_t ahead = std::max<size_t>(c.ahead, 1);
    std::vector<uint64_t> buffers(ahead);
    std::vector<uint64_t> consumed;
    brindel::run_with_lookahead(
        pool, c.count, c.ahead,
        [&](size_t i) {
          EXPECT_GE(consumed.size() + ahead, i + 1);
          uint64_t& buffer = buffers[i % ahead];
          buffer = i;
          return [&buffer] {
            spin(buffer % 5);
            return buffer * 3;
          };
        },
        [&](uint64_t result) { consumed.push_back(result); });
    ASSERT_EQ(consumed.size(), c.count);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(consumed[i], i * 3);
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
