/*
 * Backs the store's single process-wide worker pool, built lazily on first use, and turns a
 * captured exception into a short failure message.
 */
#include "worker_pool.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <thread>

namespace automerge::detail {

namespace {

// hardware_concurrency() may report 0, which the clamp turns into 2 threads, and a 16-thread
// machine is capped at 8.
worker::Pool& pool() {
  // Never destroyed (see the header).
  static worker::Pool& p = *new worker::Pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8));
  return p;
}

}  // namespace

Job run_on_pool(std::function<void()> body) noexcept { return pool().submit(std::move(body)); }

std::size_t max_workers() noexcept { return pool().limit(); }

std::string failure_message(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& e) {
    return std::string("internal failure: ") + e.what();
  } catch (...) {
  }
  return "internal failure";
}

}  // namespace automerge::detail
