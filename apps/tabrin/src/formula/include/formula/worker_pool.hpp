// A few threads kept for the whole program, so that the memory-bound phases of a large
// recalculation (reading the inputs, looking up parsed formulas) can spread over several cores
// without paying a thread start each time (starting a thread costs tens of microseconds).
//
// `run(parts, part)` calls part(0) .. part(parts - 1), each exactly once, on the pool's threads and
// the calling thread, and returns when all are done. The caller takes parts too, so a job finishes
// even when no worker wakes in time, when the threads could not be started, or when another job
// holds the pool (then the caller runs every part itself). The first exception a part throws is
// rethrown to the caller after every part has finished.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace tabrin::formula {

class WorkerPool {
 public:
  // Starts up to `workers` threads; fewer (even none) when the system refuses more.
  explicit WorkerPool(std::size_t workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads that run parts besides the caller.
  std::size_t workers() const { return threads_.size(); }

  template <class Part>
  void run(std::size_t parts, Part&& part) {
    using Fn = std::remove_reference_t<Part>;
    run_erased(
        parts, [](void* context, std::size_t i) { (*static_cast<Fn*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(std::addressof(part))));
  }

  // The pool the formula unit shares: three workers besides the caller (fewer on a machine with
  // fewer cores), started on first use.
  static WorkerPool& shared();

 private:
  using PartFn = void (*)(void*, std::size_t);
  // How long a worker keeps watching for the next job after one ends.
  static constexpr int kWatchMicroseconds = 100;
  struct Job {
    Job(PartFn f, void* c, std::size_t n) : fn(f), context(c), parts(n) {}
    PartFn fn;
    void* context;
    std::size_t parts;
    std::atomic<std::size_t> next{0};
    std::size_t inside = 0;  // workers taking parts of this job; guarded by mutex_
    std::mutex error_mutex;
    std::exception_ptr error;
  };

  void run_erased(std::size_t parts, PartFn fn, void* context);
  static void take_parts(Job& job);
  void worker_loop();

  std::mutex run_mutex_;  // one job at a time; a second caller runs its parts alone
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_;
  Job* job_ = nullptr;
  // Changed under mutex_; also read without it by workers watching for the next job.
  std::atomic<std::uint64_t> generation_{0};
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Runs part(0) .. part(count - 1): on `pool` when there is one, else in order on this thread.
template <class Part>
void run_parts(WorkerPool* pool, std::size_t count, Part&& part) {
  if (pool && count > 1) {
    pool->run(count, part);
  } else {
    for (std::size_t i = 0; i < count; ++i) part(i);
  }
}

// How a recalculation may spread its work: over `pool` (the shared one when null) for sheets of at
// least `min_cells` cells with input; smaller ones run on the calling thread alone, where a
// hand-over would cost more than it saves.
struct Threading {
  static constexpr std::size_t kDefaultMinCells = 24576;
  WorkerPool* pool = nullptr;
  std::size_t min_cells = kDefaultMinCells;

  // The pool to use for `cells` cells, or null for the calling thread alone.
  WorkerPool* pool_for(std::size_t cells) const {
    if (cells < min_cells) return nullptr;
    return pool ? pool : &WorkerPool::shared();
  }
  static Threading single() { return {nullptr, static_cast<std::size_t>(-1)}; }
};

}  // namespace tabrin::formula
