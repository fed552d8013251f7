#pragma once
// The store's one pool of worker threads, shared by every save and load in the process.
//
// A job handed to the pool runs on a worker, or on the thread that waits for it when no worker
// has taken it yet, so a job never waits for a free worker and a wait never deadlocks on a busy
// pool. At most `max_workers()` threads are ever started, each only when a job finds no idle
// one; a thread that cannot start leaves its jobs to the waiters. The pool is never destroyed:
// its workers may still be running a job of a detached thread when the program exits, and the
// jobs they run find the pool (and the store's other process-wide state) as it was.
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace automerge::detail {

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

  // False when the job could not be handed over (no memory): its body never runs.
  bool started() const { return state_ != nullptr; }
  // Waits for the job (running it here when no worker has taken it); returns what its body threw.
  std::exception_ptr wait() noexcept;

 private:
  std::shared_ptr<State> state_;
};

// Hands `body` to the pool; see Job::started.
Job run_on_pool(std::function<void()> body) noexcept;

std::size_t max_workers() noexcept;

// The message of a failure thrown inside the store ("not enough memory" for an allocation).
std::string failure_message(const std::exception_ptr& failure);

}  // namespace automerge::detail
