// A one-message channel from a worker to the UI thread. The worker sends at most one result; the
// UI thread polls without ever blocking and learns when the worker ended without sending.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace worker {

namespace detail {
template <class T>
struct Slot {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

// The outcome of a non-blocking receive.
struct Empty {};
struct Disconnected {};
template <class T>
using Received = std::variant<Empty, Disconnected, T>;

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { close(); }

  // Delivers `value` unless the receiver is gone or the slot is full; returns whether it was
  // delivered. Never waits.
  bool send(T value) {
    if (!slot_) return false;
    std::lock_guard lock(slot_->mutex);
    if (!slot_->receiver_alive || slot_->value) return false;
    slot_->value.emplace(std::move(value));
    return true;
  }

 private:
  void close() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->sender_alive = false;
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The waiting message if any; Disconnected once the sender is gone and nothing is waiting.
  Received<T> try_receive() {
    if (!slot_) return Disconnected{};
    std::lock_guard lock(slot_->mutex);
    if (slot_->value) {
      T value = std::move(*slot_->value);
      slot_->value.reset();
      return value;
    }
    if (!slot_->sender_alive) return Disconnected{};
    return Empty{};
  }

 private:
  void close() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_alive = false;
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

// A channel holding at most one message.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {Sender<T>(slot), Receiver<T>(slot)};
}

}  // namespace worker
