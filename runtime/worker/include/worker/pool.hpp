// A pool of worker threads for spreading one computation over several cores: the store's parallel
// load and save, and a large recalculation.
//
// A task handed to the pool (`submit`) runs on a worker, or on the thread that waits for it when no
// worker has taken it yet, so a task never waits for a free worker and a wait never deadlocks on a
// busy pool, even when tasks wait for tasks of their own. `run(parts, part)` calls part(0) ..
// part(parts - 1) on the calling thread and the workers together and returns when all are done.
//
// At most `limit` threads are ever started, each only when a task finds no idle one; a thread that
// cannot start leaves its tasks to the waiters, so a pool whose threads all failed (or one with a
// limit of 0) still runs everything, on the waiting threads. A worker that finishes a task may
// watch a moment for the next before it sleeps, where tasks come in quick series and waking a
// sleeping thread would cost about as much as a part.
//
// The destructor joins the workers; it must not run while a task is queued or running. A pool
// shared by the whole program is best never destroyed (allocated and kept), since a detached
// thread may still be using it when the program exits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace worker {

// A task handed to a Pool. Waiting runs the task here when no worker has claimed it yet; a Job
// that is destroyed or assigned over waits first.
class Job {
 public:
  struct State;
  Job() = default;
  explicit Job(std::shared_ptr<State> s) : state_(std::move(s)) {}
  Job(Job&&) noexcept = default;
  Job& operator=(Job&&) noexcept;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { wait(); }

  // False when the task could not be handed over (no memory): its body never runs.
  bool started() const { return state_ != nullptr; }
  // Waits for the task (running it here when no worker has taken it); returns what its body threw.
  std::exception_ptr wait() noexcept;

 private:
  std::shared_ptr<State> state_;
};

class Pool {
 public:
  // Starts no thread yet: up to `limit` as tasks come. A worker watches `watch_microseconds` for
  // the next task after each one before it sleeps (0: it sleeps at once).
  explicit Pool(std::size_t limit, int watch_microseconds = 0);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The most threads the pool starts besides the callers.
  std::size_t limit() const { return limit_; }

  // Hands `body` to the pool; see Job::started.
  Job submit(std::function<void()> body) noexcept;

  // Runs part(0) .. part(parts - 1), each exactly once, here and on the workers. The first
  // exception a part throws is rethrown here once every part has finished.
  template <class Part>
  void run(std::size_t parts, Part&& part) {
    using Fn = std::remove_reference_t<Part>;
    run_erased(
        parts, [](void* context, std::size_t i) { (*static_cast<Fn*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(std::addressof(part))));
  }

 private:
  using PartFn = void (*)(void*, std::size_t);
  void run_erased(std::size_t parts, PartFn fn, void* context);
  bool push(const std::shared_ptr<Job::State>& s) noexcept;
  void serve() noexcept;
  void watch_for_task() const;

  const std::size_t limit_;
  const int watch_microseconds_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Job::State>> queue_;
  std::atomic<std::size_t> queued_{0};  // queue_.size(), also read without the lock by watching workers
  std::size_t idle_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Runs part(0) .. part(count - 1): on `pool` when there is one, else in order on this thread.
template <class Part>
void run_parts(Pool* pool, std::size_t count, Part&& part) {
  if (pool && count > 1) {
    pool->run(count, part);
  } else {
    for (std::size_t i = 0; i < count; ++i) part(i);
  }
}

}  // namespace worker
