#include "formula/worker_pool.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace tabrin::formula {

namespace {

// Tells the core this thread is waiting in a loop.
void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { worker_loop(); });
    } catch (const std::system_error&) {
      break;  // work with the threads there are; the caller always takes parts itself
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: a recalculation still running on another thread when the program exits keeps
  // a working pool (a destructor would stop and join the workers under it). The parked workers end
  // with the process.
  static WorkerPool* pool = new WorkerPool([] {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? std::size_t{0} : std::min<std::size_t>(3, cores - 1);
  }());
  return *pool;
}

void WorkerPool::take_parts(Job& job) {
  for (;;) {
    const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job.parts) return;
    try {
      job.fn(job.context, i);
    } catch (...) {
      std::lock_guard lock(job.error_mutex);
      if (!job.error) job.error = std::current_exception();
    }
  }
}

void WorkerPool::run_erased(std::size_t parts, PartFn fn, void* context) {
  if (parts == 0) return;
  Job job(fn, context, parts);
  std::unique_lock run_lock(run_mutex_, std::try_to_lock);
  if (run_lock.owns_lock() && !threads_.empty() && parts > 1) {
    {
      std::lock_guard lock(mutex_);
      job_ = &job;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    take_parts(job);
    // Every part is taken; wait for the workers still running one, and let none join later.
    std::unique_lock lock(mutex_);
    job_ = nullptr;
    left_.wait(lock, [&] { return job.inside == 0; });
  } else {
    take_parts(job);
  }
  if (job.error) std::rethrow_exception(job.error);
}

void WorkerPool::worker_loop() {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = generation_.load(std::memory_order_relaxed);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_.load(std::memory_order_relaxed) != seen; });
    if (stop_) return;
    seen = generation_.load(std::memory_order_relaxed);
    Job* job = job_;
    if (!job) continue;
    ++job->inside;
    lock.unlock();
    take_parts(*job);
    lock.lock();
    if (--job->inside == 0) left_.notify_all();
    // Jobs come in short series (building an index runs three): watch a moment for the next one
    // before sleeping, since waking a sleeping thread takes about as long as a part of a job.
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kWatchMicroseconds);
    for (int spins = 1; generation_.load(std::memory_order_acquire) == seen; ++spins) {
      pause();
      if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    lock.lock();
  }
}

}  // namespace tabrin::formula
