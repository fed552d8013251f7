#pragma once
// The compressor's window and hash chains, taken from a small process-wide pool. The window
// memory the columns of a save hand on to each other (WindowMemory) is in deflate_workspace.cpp.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "deflate_tables.hpp"

namespace automerge::codec::deflate_internal {

// A compressor's window and hash chains (also what a checkpoint keeps of it). A large save
// compresses several long columns and may keep checkpoints of each: taken fresh every time, this
// memory would cost a page fault per page on every save. Kept in a small process-wide pool, its
// pages are faulted in once.
class Workspace {
 public:
  // Zero-filled (taken from the pool when it holds one).
  static Workspace take() {
    Workspace w = take_any();
    w.parts_->window.fill(0);
    w.parts_->prev.fill(0);
    w.parts_->head.fill(0);
    return w;
  }
  Workspace copy() const {
    Workspace w = take_any();
    *w.parts_ = *parts_;
    return w;
  }
  Workspace() = default;
  Workspace(Workspace&&) noexcept = default;
  Workspace& operator=(Workspace&& o) noexcept {
    give_back();
    parts_ = std::move(o.parts_);
    return *this;
  }
  ~Workspace() { give_back(); }
  void swap(Workspace& o) noexcept { parts_.swap(o.parts_); }

  std::uint8_t* window() { return parts_->window.data(); }
  const std::uint8_t* window() const { return parts_->window.data(); }
  std::uint16_t* prev() { return parts_->prev.data(); }
  const std::uint16_t* prev() const { return parts_->prev.data(); }
  std::uint16_t* head() { return parts_->head.data(); }

 private:
  struct Parts {
    std::array<std::uint8_t, window_size + 8> window;
    std::array<std::uint16_t, w_size> prev;
    std::array<std::uint16_t, hash_size> head;
  };
  struct Pool {
    static constexpr std::size_t max_kept = 16;  // 4 MiB
    std::mutex mutex;
    std::vector<std::unique_ptr<Parts>> kept;
  };
  static Pool& pool() {
    static Pool& p = *new Pool;  // never destroyed: a save may still run on a detached thread at exit
    return p;
  }
  // With whatever the memory holds.
  static Workspace take_any() {
    Workspace w;
    {
      std::lock_guard lock(pool().mutex);
      if (!pool().kept.empty()) {
        w.parts_ = std::move(pool().kept.back());
        pool().kept.pop_back();
      }
    }
    if (!w.parts_) w.parts_ = std::make_unique<Parts>();
    return w;
  }
  void give_back() noexcept {
    if (!parts_) return;
    std::lock_guard lock(pool().mutex);
    if (pool().kept.size() < Pool::max_kept) {
      try {
        pool().kept.push_back(std::move(parts_));
      } catch (...) {
      }
    }
    parts_.reset();
  }
  std::unique_ptr<Parts> parts_;
};

}  // namespace automerge::codec::deflate_internal
