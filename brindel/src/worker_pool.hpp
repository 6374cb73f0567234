#pragma once
// The program's one way to run independent work side by side: a fixed set of worker threads
// and ordered task lists whose results are taken back in the order the tasks were added. A
// task's own arithmetic never depends on which thread runs it, so outputs are the same for
// any number of workers.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace brindel {

// The CPUs the process may run on (its affinity mask), at least 1.
unsigned worker_count_from_affinity();

// Starts a thread running `work`; throws (std::system_error) when the system refuses one.
using ThreadStarter = std::function<std::jthread(std::function<void()> work)>;
std::jthread start_thread(std::function<void()> work);

class WorkerPool;

namespace detail {

// A task as the pool sees it: whoever claims it first runs it.
class PoolTask {
 public:
  virtual ~PoolTask() = default;
  bool claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }

 private:
  friend class brindel::WorkerPool;
  // Keeps the task's result or exception; never throws.
  virtual void run() noexcept = 0;

  std::atomic<bool> claimed_{false};
  bool done_ = false;  // under the pool's lock
};

// The tasks of one list that its waiting owner may run itself.
class TaskList {
 public:
  // Runs the earliest task of the list that nobody has started; false when there is none.
  virtual bool run_one_unstarted() = 0;

 protected:
  ~TaskList() = default;
};

}  // namespace detail

class WorkerPool {
 public:
  // `workers` threads of work in all: the thread that waits for results takes part, so
  // workers - 1 threads are started (none for 0 or 1). A thread the system refuses is done
  // without: the pool works with the threads it has, the caller at least, and gives the same
  // results.
  explicit WorkerPool(unsigned workers, const ThreadStarter& start = start_thread);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads started, plus the caller.
  unsigned workers() const { return static_cast<unsigned>(threads_.size()) + 1; }

 private:
  template <class T>
  friend class OrderedTasks;

  void post(std::shared_ptr<detail::PoolTask> task);
  void work();
  // Runs a claimed task and wakes whoever waits for it.
  void execute(detail::PoolTask& task);
  // Until `task` is done: runs `own`'s unstarted tasks, then queued tasks of any list (a few
  // deep at most on one thread), and sleeps only when there is neither.
  void wait_for(const detail::PoolTask& task, detail::TaskList& own);
  // Until `task` is done, running nothing meanwhile.
  void wait_only(const detail::PoolTask& task);

  std::mutex mutex_;
  std::condition_variable queued_;   // for the workers: a task was queued, or stop
  std::condition_variable changed_;  // for waiting owners: a task finished or was queued
  std::deque<std::shared_ptr<detail::PoolTask>> queue_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

// The pool of one worker that runs everything on the calling thread, for callers without a
// pool of their own.
WorkerPool& caller_only_pool();

// Tasks run on a pool, their results taken back in the order the tasks were added. A thread
// waiting in take() runs this list's tasks that no worker has started yet, so lists may be
// nested inside tasks and a pool of one worker runs everything on the caller, in order;
// with nothing of its own left to run it runs queued tasks of other lists. One thread adds
// to and takes from a list.
template <class T>
class OrderedTasks final : private detail::TaskList {
 public:
  // The pool must outlive the list.
  explicit OrderedTasks(WorkerPool& pool) : pool_(pool) {}
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  // Tasks not yet started never run; started ones are waited for, since they may refer to
  // what the caller is about to destroy. Allocates nothing, so it cannot fail.
  ~OrderedTasks() {
    for (const auto& slot : slots_) slot->abandoned = slot->claim();
    for (const auto& slot : slots_) {
      if (!slot->abandoned) pool_.wait_only(*slot);
    }
  }

  // Throws what allocating or queueing the task throws, and then adds nothing.
  void add(std::function<T()> task) {
    auto slot = std::make_shared<Slot>(std::move(task));
    slots_.push_back(slot);
    try {
      pool_.post(std::move(slot));
    } catch (...) {
      slots_.pop_back();
      throw;
    }
  }

  // Tasks added and not yet taken.
  size_t pending() const { return slots_.size(); }

  // The result of the earliest task not yet taken, or its exception. Requires pending() > 0.
  T take() {
    const std::shared_ptr<Slot> slot = slots_.front();
    pool_.wait_for(*slot, *this);
    slots_.pop_front();
    if (slot->error) std::rethrow_exception(slot->error);
    return std::move(*slot->result);
  }

  // Every pending result, in order.
  std::vector<T> take_all() {
    std::vector<T> results;
    results.reserve(slots_.size());
    while (!slots_.empty()) results.push_back(take());
    return results;
  }

 private:
  struct Slot final : detail::PoolTask {
    explicit Slot(std::function<T()> f) : task(std::move(f)) {}

    void run() noexcept override {
      try {
        result.emplace(task());
      } catch (...) {
        error = std::current_exception();
      }
      task = nullptr;
    }

    std::function<T()> task;
    std::optional<T> result;
    std::exception_ptr error;
    bool abandoned = false;  // claimed by the list's destructor
  };

  bool run_one_unstarted() override {
    for (const auto& slot : slots_) {
      if (slot->claim()) {
        pool_.execute(*slot);
        return true;
      }
    }
    return false;
  }

  WorkerPool& pool_;
  std::deque<std::shared_ptr<Slot>> slots_;
};

// Tasks without results, run side by side on a pool and waited for together.
class TaskGroup {
 public:
  // The pool must outlive the group.
  explicit TaskGroup(WorkerPool& pool) : tasks_(pool) {}

  template <class Task>
  void add(Task task) {
    tasks_.add([task = std::move(task)]() mutable {
      task();
      return Done{};
    });
  }

  // body(begin, end) for each of the consecutive blocks that split [0, count), all `block`
  // long (at least 1) but the last.
  template <class Body>
  void add_blocks(size_t count, size_t block, const Body& body) {
    block = std::max<size_t>(block, 1);
    for (size_t begin = 0; begin < count; begin += block) {
      add([body, begin, end = std::min(count, begin + block)] { body(begin, end); });
    }
  }

  // Returns once every task has run. A failed task's exception is rethrown, the earliest
  // added first; the tasks not yet started then never run.
  void wait() {
    while (tasks_.pending() > 0) tasks_.take();
  }

 private:
  struct Done {};
  OrderedTasks<Done> tasks_;
};

// A sequence of `count` tasks run on a pool a few at a time: make(i), called on this thread
// in order, gives task i; the results are handed to consume() in order on this thread. At
// most `ahead` tasks (at least 1) are out at once, so make(i) is called only once task
// i - ahead has been consumed, and a buffer numbered i % ahead is free for task i.
template <class Make, class Consume>
void run_with_lookahead(WorkerPool& pool, size_t count, size_t ahead, Make make, Consume consume) {
  using Task = std::invoke_result_t<Make&, size_t>;
  using T = std::invoke_result_t<Task&>;
  ahead = std::max<size_t>(ahead, 1);
  OrderedTasks<T> tasks(pool);
  for (size_t i = 0; i < count; ++i) {
    if (tasks.pending() == ahead) consume(tasks.take());
    tasks.add(make(i));
  }
  while (tasks.pending() > 0) consume(tasks.take());
}

}  // namespace brindel
