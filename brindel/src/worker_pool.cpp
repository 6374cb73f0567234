#include "brindel/src/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>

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

WorkerPool::WorkerPool(unsigned workers) : workers_(std::max(workers, 1u)) {
  threads_.reserve(workers_ - 1);
  for (unsigned i = 1; i < workers_; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  threads_.clear();  // joins
}

void WorkerPool::post(std::shared_ptr<detail::PoolTask> task) {
  // Without threads of its own the waiting caller runs every task.
  if (threads_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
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
    // A task the waiting caller has already run is skipped.
    if (task->claim()) task->run();
  }
}

}  // namespace brindel
