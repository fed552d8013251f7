// Spare vectors kept per thread between recalculations.
//
// A recalculation needs a handful of arrays as long as the sheet. Freed, their memory goes back
// to the heap, which may hand the pages back to the system (how soon depends on the allocator's
// history); the next recalculation then touches fresh pages, and a page fault costs as much as
// working through thousands of cells. So the arrays are given back here when done and taken again
// by the next recalculation on the same thread. Only vectors up to kMaxElements are kept, so a
// huge sheet leaves nothing behind.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tabrin::formula {

template <class T>
class Recycled {
 public:
  static constexpr std::size_t kMaxElements = std::size_t{1} << 18;
  static constexpr std::size_t kMaxSpares = 8;

  // An empty vector, with the capacity of a spare when there is one.
  static std::vector<T> take() {
    std::vector<std::vector<T>>& spares = pool();
    if (spares.empty()) return {};
    std::vector<T> v = std::move(spares.back());
    spares.pop_back();
    return v;
  }

  // `n` copies of `value`, in a spare's memory when there is one.
  static std::vector<T> take(std::size_t n, const T& value) {
    std::vector<T> v = take();
    v.assign(n, value);
    return v;
  }

  // Keeps `v`'s memory for a later take(); its elements are destroyed now.
  static void give(std::vector<T>& v) noexcept {
    std::vector<std::vector<T>>& spares = pool();
    v.clear();
    if (v.capacity() == 0 || v.capacity() > kMaxElements || spares.size() >= kMaxSpares ||
        spares.capacity() == spares.size()) {
      std::vector<T>().swap(v);  // would need an allocation to keep, or is too large
      return;
    }
    spares.push_back(std::move(v));
    v = std::vector<T>();
  }

 private:
  static std::vector<std::vector<T>>& pool() {
    thread_local std::vector<std::vector<T>> spares = [] {
      std::vector<std::vector<T>> s;
      s.reserve(kMaxSpares);
      return s;
    }();
    return spares;
  }
};

}  // namespace tabrin::formula
