#pragma once
// A bounded pipeline over worker threads: jobs are prepared in order on the calling thread,
// run on workers that each keep their own state, and their results are taken back in order.
// Results therefore arrive exactly as a sequential loop would produce them.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane {

// Worker threads for model fits: the machine's hardware concurrency (at least 1) unless set.
unsigned fit_worker_count();
// Sets the worker count for the whole process; 0 restores the hardware concurrency. Meant for
// tests comparing thread counts; call it while no fits run.
void set_fit_worker_count(unsigned count);

// For i = 0 .. count-1: prepare(i, job), then result = work(job, state), then take(result),
// with every take in order of i. With more than one worker, at most 2 x workers jobs are
// prepared but not yet taken, so job buffers stay bounded. work must only read the job and
// write its own state; an exception from any step is rethrown here after the workers stop.
template <class Job, class State, class Prepare, class Work, class Take>
void run_ordered(size_t count, Prepare prepare, Work work, Take take) {
  using Result = decltype(work(std::declval<const Job&>(), std::declval<State&>()));
  const size_t workers = std::min<size_t>(fit_worker_count(), count);
  if (workers <= 1) {
    Job job;
    State state;
    for (size_t i = 0; i < count; ++i) {
      prepare(i, job);
      take(work(std::as_const(job), state));
    }
    return;
  }

  struct Slot {
    Job job;
    std::optional<Result> result;
    std::exception_ptr error;
    bool done = false;
  };
  const size_t window = 2 * workers;
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable finished;
  std::deque<size_t> queue;
  bool stopping = false;

  // Declared after everything the workers touch, so the stop below runs and the threads
  // join before any of it is destroyed.
  std::vector<std::jthread> threads;
  struct StopWorkers {
    std::mutex& mutex;
    std::condition_variable& queued;
    bool& stopping;
    ~StopWorkers() {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      queued.notify_all();
    }
  } stop{mutex, queued, stopping};

  threads.reserve(workers);
  for (size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      State state;
      while (true) {
        size_t i = 0;
        {
          std::unique_lock lock(mutex);
          queued.wait(lock, [&] { return stopping || !queue.empty(); });
          if (stopping) return;
          i = queue.front();
          queue.pop_front();
        }
        Slot& slot = slots[i % window];
        std::optional<Result> result;
        std::exception_ptr error;
        try {
          result.emplace(work(std::as_const(slot.job), state));
        } catch (...) {
          error = std::current_exception();
        }
        {
          std::lock_guard lock(mutex);
          slot.result = std::move(result);
          slot.error = error;
          slot.done = true;
        }
        finished.notify_one();
      }
    });
  }

  size_t next_prepared = 0;
  for (size_t next_taken = 0; next_taken < count; ++next_taken) {
    // A slot is free once its previous job was taken: no worker reads it until it is queued.
    while (next_prepared < count && next_prepared < next_taken + window) {
      Slot& slot = slots[next_prepared % window];
      prepare(next_prepared, slot.job);
      {
        std::lock_guard lock(mutex);
        slot.done = false;
        queue.push_back(next_prepared);
      }
      queued.notify_one();
      ++next_prepared;
    }
    Slot& slot = slots[next_taken % window];
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return slot.done; });
    }
    if (slot.error) std::rethrow_exception(slot.error);
    take(std::move(*slot.result));
    slot.result.reset();
  }
}

}  // namespace tolvane
