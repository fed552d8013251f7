// A short list of op indexes stored inline: most map keys and list elements hold one or two ops,
// and a separate heap block for each would dominate the memory of a large document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace automerge::detail {

class OpList {
 public:
  OpList() = default;
  OpList(const OpList& o) { assign(o); }
  OpList& operator=(const OpList& o) {
    if (this != &o) {
      release();
      assign(o);
    }
    return *this;
  }
  OpList(OpList&& o) noexcept { steal(o); }
  OpList& operator=(OpList&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }
  ~OpList() { release(); }

  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint32_t* begin() const { return data(); }
  const std::uint32_t* end() const { return data() + size_; }
  std::uint32_t back() const { return data()[size_ - 1]; }
  std::uint32_t operator[](std::uint32_t i) const { return data()[i]; }
  operator std::span<const std::uint32_t>() const { return {data(), size_}; }

  // Inserts `value` at position `pos` (0..size).
  void insert(std::uint32_t pos, std::uint32_t value) {
    if (size_ == capacity_) grow();
    std::uint32_t* d = data();
    std::memmove(d + pos + 1, d + pos, (size_ - pos) * sizeof(std::uint32_t));
    d[pos] = value;
    ++size_;
  }
  void push_back(std::uint32_t value) { insert(size_, value); }
  // Inserts keeping the list sorted by `less`, after equal elements.
  template <class Less>
  void insert_sorted(std::uint32_t value, Less less) {
    auto pos = static_cast<std::uint32_t>(std::upper_bound(begin(), end(), value, less) - begin());
    insert(pos, value);
  }

 private:
  static constexpr std::uint32_t kInline = 2;

  const std::uint32_t* data() const { return capacity_ > kInline ? heap_ : inline_; }
  std::uint32_t* data() { return capacity_ > kInline ? heap_ : inline_; }

  void grow() {
    std::uint32_t cap = capacity_ * 2;
    auto* block = new std::uint32_t[cap];
    std::memcpy(block, data(), size_ * sizeof(std::uint32_t));
    release();
    heap_ = block;
    capacity_ = cap;
  }
  void release() {
    if (capacity_ > kInline) delete[] heap_;
    capacity_ = kInline;
  }
  void assign(const OpList& o) {
    if (o.capacity_ > kInline) {
      heap_ = new std::uint32_t[o.capacity_];
      capacity_ = o.capacity_;
    }
    std::memcpy(data(), o.data(), o.size_ * sizeof(std::uint32_t));
    size_ = o.size_;
  }
  void steal(OpList& o) {
    size_ = o.size_;
    capacity_ = o.capacity_;
    if (capacity_ > kInline)
      heap_ = o.heap_;
    else
      std::memcpy(inline_, o.inline_, sizeof inline_);
    o.size_ = 0;
    o.capacity_ = kInline;
  }

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
  union {
    std::uint32_t inline_[kInline];
    std::uint32_t* heap_;
  };
};

}  // namespace automerge::detail
