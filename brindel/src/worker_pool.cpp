#include "brindel/src/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace brindel {

unsigned worker_count_from_affinity() {
  // The mask may be wider than cpu_set_t on very large machines: grow until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 1;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (rc == 0) return static_cast<unsigned>(std::max(count, 1));
    if (error != EINVAL) return 1;
  }
  return 1;
}

std::jthread start_thread(std::function<void()> work) {
  return std::jthread(std::move(work));
}

WorkerPool::WorkerPool(unsigned workers, const ThreadStarter& start) {
  try {
    threads_.reserve(std::max(workers, 1u) - 1);
    for (unsigned i = 1; i < workers; ++i) threads_.push_back(start([this] { work(); }));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  threads_.clear();  // joins
}

WorkerPool& caller_only_pool() {
  // No threads and no queue: every task runs on whichever thread waits for it.
  static WorkerPool pool(1);
  return pool;
}

void WorkerPool::post(std::shared_ptr<detail::PoolTask> task) {
  // Without threads of its own the waiting caller runs every task.
  if (threads_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
  changed_.notify_all();
}

void WorkerPool::execute(detail::PoolTask& task) {
  task.run();
  {
    std::lock_guard lock(mutex_);
    task.done_ = true;
  }
  changed_.notify_all();
}

void WorkerPool::work() {
  while (true) {
    std::shared_ptr<detail::PoolTask> task;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task its list's owner has already run is skipped.
    if (task->claim()) execute(*task);
  }
}

namespace {
// Queued tasks of other lists that this thread is running inside its waits. Bounded, so that
// waits inside such tasks cannot stack up task upon task.
thread_local unsigned queued_tasks_run_while_waiting = 0;
constexpr unsigned kMostNestedQueuedTasks = 2;
}  // namespace

// A waiting thread that picks up queued work delays its own wait by at most that task; a task
// only ever waits for tasks added after it started, so no two waits can hold each other up.
void WorkerPool::wait_for(const detail::PoolTask& task, detail::TaskList& own) {
  std::unique_lock lock(mutex_);
  while (!task.done_) {
    lock.unlock();
    const bool ran_own = own.run_one_unstarted();
    lock.lock();
    // Checked again under the lock: the task may have finished while it was released.
    if (ran_own || task.done_) continue;
    if (!queue_.empty() && queued_tasks_run_while_waiting < kMostNestedQueuedTasks) {
      const std::shared_ptr<detail::PoolTask> other = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      if (other->claim()) {
        ++queued_tasks_run_while_waiting;
        execute(*other);
        --queued_tasks_run_while_waiting;
      }
      lock.lock();
      continue;
    }
    changed_.wait(lock);
  }
}

void WorkerPool::wait_only(const detail::PoolTask& task) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return task.done_; });
}

}  // namespace brindel
