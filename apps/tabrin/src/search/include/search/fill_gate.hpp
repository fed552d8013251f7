// Whether a large refresh of the catalog is running on its own thread. While one runs, searches
// wait for it (they never see a half-filled catalog), and the window's own refreshes are skipped
// and noted: the thread's owner brings the catalog up to date once the thread is done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tabrin::search {

class FillGate {
 public:
  // Searching threads: returns once no fill runs.
  void wait() const {
    std::unique_lock lock(mutex_);
    ++waiters_;
    done_.wait(lock, [&] { return !running_; });
    --waiters_;
  }
  bool running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  // How many threads wait for the fill now (tests use it to know a search is held).
  std::size_t waiters() const {
    std::lock_guard lock(mutex_);
    return waiters_;
  }

  // The window's thread: a refresh it asked for now must wait for the fill. True (and noted) when
  // a fill runs; the caller then leaves the catalog alone.
  bool defer() {
    std::lock_guard lock(mutex_);
    if (running_) behind_ = true;
    return running_;
  }
  // Whether a refresh was skipped since the last call.
  bool take_behind() {
    std::lock_guard lock(mutex_);
    const bool behind = behind_;
    behind_ = false;
    return behind;
  }

  void begin() {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  // Ends the fill; whether a refresh was skipped while it ran.
  bool end() {
    bool behind = false;
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      behind = behind_;
    }
    done_.notify_all();
    return behind;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  mutable std::size_t waiters_ = 0;
  bool running_ = false;
  bool behind_ = false;
};

}  // namespace tabrin::search
