#include "worker/pool.hpp"

#include <algorithm>
#include <chrono>

namespace worker {

struct Job::State {
  std::function<void()> body;
  std::mutex mutex;
  std::condition_variable done_cv;
  enum class Step { queued, running, done } step = Step::queued;
  std::exception_ptr failure;

  // Runs the body if nobody has yet; true when this call ran it.
  bool claim_and_run() noexcept {
    {
      std::lock_guard lock(mutex);
      if (step != Step::queued) return false;
      step = Step::running;
    }
    std::exception_ptr thrown;
    try {
      body();
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      failure = thrown;
      step = Step::done;
      body = nullptr;
    }
    done_cv.notify_all();
    return true;
  }
};

namespace {

// Tells the core this thread is waiting in a loop.
void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The parts of one `run`, taken in turn by the caller and the workers helping it.
struct Split {
  Split(void (*f)(void*, std::size_t), void* c, std::size_t n) : fn(f), context(c), parts(n) {}
  void (*fn)(void*, std::size_t);
  void* context;
  std::size_t parts;
  std::atomic<std::size_t> next{0};
  std::mutex error_mutex;
  std::exception_ptr error;

  void take() noexcept {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= parts) return;
      try {
        fn(context, i);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
      }
    }
  }
};

}  // namespace

Job& Job::operator=(Job&& o) noexcept {
  if (this != &o) {
    wait();
    state_ = std::move(o.state_);
  }
  return *this;
}

std::exception_ptr Job::wait() noexcept {
  if (!state_) return nullptr;
  if (!state_->claim_and_run()) {
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->step == State::Step::done; });
  }
  std::exception_ptr failure = state_->failure;
  state_.reset();
  return failure;
}

Pool::Pool(std::size_t limit, int watch_microseconds) : limit_(limit), watch_microseconds_(watch_microseconds) {
  threads_.reserve(limit_);  // so that starting a thread later never moves the others
}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

Job Pool::submit(std::function<void()> body) noexcept {
  std::shared_ptr<Job::State> s;
  try {
    s = std::make_shared<Job::State>();
    s->body = std::move(body);
  } catch (...) {
    return Job();
  }
  if (!push(s)) return Job();
  return Job(std::move(s));
}

// Queues a task and wakes or starts a worker; false when it cannot be queued. With no worker at
// all the task is not queued: its waiter runs it.
bool Pool::push(const std::shared_ptr<Job::State>& s) noexcept {
  std::unique_lock lock(mutex_);
  if (idle_ == 0 && threads_.size() < limit_) {
    try {
      threads_.emplace_back([this] { serve(); });  // room reserved: only the start can fail
    } catch (...) {
      // No thread: the workers there are, or the task's waiter, run it.
    }
  }
  if (threads_.empty()) return true;
  try {
    queue_.push_back(s);
  } catch (...) {
    return false;
  }
  queued_.store(queue_.size(), std::memory_order_relaxed);
  const bool wake = idle_ > 0;
  lock.unlock();
  if (wake) ready_.notify_one();
  return true;
}

void Pool::serve() noexcept {
  std::unique_lock lock(mutex_);
  ++idle_;
  for (;;) {
    ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    std::shared_ptr<Job::State> s = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_relaxed);
    --idle_;
    lock.unlock();
    s->claim_and_run();  // already run by its waiter when it was not claimed in time
    s.reset();
    lock.lock();
    ++idle_;
    if (watch_microseconds_ > 0 && queue_.empty()) {
      lock.unlock();
      watch_for_task();
      lock.lock();
    }
  }
}

void Pool::watch_for_task() const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(watch_microseconds_);
  for (int spins = 1; queued_.load(std::memory_order_relaxed) == 0; ++spins) {
    pause();
    if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) break;
  }
}

void Pool::run_erased(std::size_t parts, PartFn fn, void* context) {
  if (parts == 0) return;
  Split split(fn, context, parts);
  // Each helper takes parts until none is left; one the caller claims first finds none.
  std::size_t wanted = std::min(limit_, parts - 1);
  std::vector<Job> helpers;
  try {
    helpers.reserve(wanted);
  } catch (...) {
    wanted = 0;  // no room to keep them: the caller takes every part
  }
  while (helpers.size() < wanted) {
    Job helper = submit([&split] { split.take(); });
    if (!helper.started()) break;
    helpers.push_back(std::move(helper));
  }
  split.take();
  for (Job& helper : helpers) (void)helper.wait();  // take() keeps what a part throws
  if (split.error) std::rethrow_exception(split.error);
}

}  // namespace worker
