#include "worker_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace automerge::detail {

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

class Pool {
 public:
  Pool() : limit_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8)) {}

  std::size_t limit() const { return limit_; }

  // Queues a job and wakes or starts a worker; false when it cannot be queued.
  bool push(const std::shared_ptr<Job::State>& s) noexcept {
    std::unique_lock lock(mutex_);
    try {
      queue_.push_back(s);
    } catch (...) {
      return false;
    }
    if (idle_ > 0) {
      lock.unlock();
      ready_.notify_one();
      return true;
    }
    if (started_ < limit_) {
      ++started_;
      lock.unlock();
      try {
        std::thread([this] { serve(); }).detach();
      } catch (...) {
        // No thread: the job's waiter runs it.
        std::lock_guard again(mutex_);
        --started_;
      }
    }
    return true;
  }

 private:
  [[noreturn]] void serve() noexcept {
    for (;;) {
      std::shared_ptr<Job::State> s;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [&] { return !queue_.empty(); });
        --idle_;
        s = std::move(queue_.front());
        queue_.pop_front();
      }
      s->claim_and_run();  // already run by its waiter when it was not claimed in time
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Job::State>> queue_;
  std::size_t idle_ = 0, started_ = 0;
};

Pool& pool() {
  static Pool& p = *new Pool;  // never destroyed (see the header)
  return p;
}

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

Job run_on_pool(std::function<void()> body) noexcept {
  std::shared_ptr<Job::State> s;
  try {
    s = std::make_shared<Job::State>();
    s->body = std::move(body);
  } catch (...) {
    return Job();
  }
  if (!pool().push(s)) return Job();
  return Job(std::move(s));
}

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
