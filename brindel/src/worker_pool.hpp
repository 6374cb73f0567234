#pragma once
// The program's one way to run independent work side by side: a fixed set of worker threads
// and ordered task lists whose results are taken back in the order the tasks were added. A
// task's own arithmetic never depends on which thread runs it, so outputs are the same for
// any number of workers.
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
#include <utility>
#include <vector>

namespace brindel {

// The CPUs the process may run on (its affinity mask), at least 1.
unsigned worker_count_from_affinity();

namespace detail {

// A task as the pool sees it: whoever claims it first runs it.
class PoolTask {
 public:
  virtual ~PoolTask() = default;
  bool claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }
  virtual void run() = 0;

 private:
  std::atomic<bool> claimed_{false};
};

}  // namespace detail

class WorkerPool {
 public:
  // `workers` threads of work in all: the thread that waits for results takes part, so
  // workers - 1 threads are started (none for 0 or 1).
  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned workers() const { return workers_; }

 private:
  template <class T>
  friend class OrderedTasks;

  void post(std::shared_ptr<detail::PoolTask> task);
  void work();

  unsigned workers_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<detail::PoolTask>> queue_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

// Tasks run on a pool, their results taken back in the order the tasks were added. A thread
// waiting in take() runs this list's tasks that no worker has started yet, so lists may be
// nested inside tasks and a pool of one worker runs everything on the caller, in order. One
// thread adds to and takes from a list.
template <class T>
class OrderedTasks {
 public:
  // The pool must outlive the list.
  explicit OrderedTasks(WorkerPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  // Tasks not yet started never run; started ones are waited for, since they may refer to
  // what the caller is about to destroy.
  ~OrderedTasks() {
    std::vector<const Slot*> started;
    for (const auto& slot : slots_) {
      if (!slot->claim()) started.push_back(slot.get());
    }
    std::unique_lock lock(state_->mutex);
    for (const Slot* slot : started) {
      state_->finished.wait(lock, [&] { return slot->done; });
    }
  }

  void add(std::function<T()> task) {
    auto slot = std::make_shared<Slot>(state_, std::move(task));
    slots_.push_back(slot);
    pool_.post(std::move(slot));
  }

  // Tasks added and not yet taken.
  size_t pending() const { return slots_.size(); }

  // The result of the earliest task not yet taken, or its exception. Requires pending() > 0.
  T take() {
    const std::shared_ptr<Slot> slot = slots_.front();
    while (!is_done(*slot)) {
      if (run_one_unstarted()) continue;
      std::unique_lock lock(state_->mutex);
      state_->finished.wait(lock, [&] { return slot->done; });
    }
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
  struct State {
    std::mutex mutex;
    std::condition_variable finished;
  };

  struct Slot final : detail::PoolTask {
    Slot(std::shared_ptr<State> owner, std::function<T()> f)
        : state(std::move(owner)), task(std::move(f)) {}

    void run() override {
      std::optional<T> value;
      std::exception_ptr caught;
      try {
        value.emplace(task());
      } catch (...) {
        caught = std::current_exception();
      }
      task = nullptr;
      std::lock_guard lock(state->mutex);
      result = std::move(value);
      error = caught;
      done = true;
      // Under the lock: a waiter may destroy the list as soon as it sees done.
      state->finished.notify_all();
    }

    std::shared_ptr<State> state;
    std::function<T()> task;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
  };

  bool is_done(const Slot& slot) {
    std::lock_guard lock(state_->mutex);
    return slot.done;
  }

  // Runs the earliest task of this list that nobody has started; false when there is none.
  bool run_one_unstarted() {
    for (const auto& slot : slots_) {
      if (slot->claim()) {
        slot->run();
        return true;
      }
    }
    return false;
  }

  WorkerPool& pool_;
  std::shared_ptr<State> state_;
  std::deque<std::shared_ptr<Slot>> slots_;
};

}  // namespace brindel
