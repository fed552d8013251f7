#pragma once
// The store's one pool of worker threads, shared by every save and load in the process.
//
// A job handed to the pool runs on a worker, or on the thread that waits for it when no worker
// has taken it yet (see worker::Pool). The pool is never destroyed: its workers may still be
// running a job of a detached thread when the program exits, and the jobs they run find the pool
// (and the store's other process-wide state) as it was.
#include <exception>
#include <functional>
#include <string>

#include "worker/pool.hpp"

namespace automerge::detail {

using Job = worker::Job;

// Hands `body` to the store's pool; see Job::started.
Job run_on_pool(std::function<void()> body) noexcept;

// The most threads the store's pool starts.
std::size_t max_workers() noexcept;

// The message of a failure thrown inside the store ("not enough memory" for an allocation).
std::string failure_message(const std::exception_ptr& failure);

}  // namespace automerge::detail
