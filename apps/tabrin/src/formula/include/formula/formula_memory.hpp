// Memory for parsed formulas and for the long arrays of a recalculation.
//
// In a fresh process every page the first recalculation touches is a fresh one, and each fresh
// 4 KiB page costs a page fault (several microseconds each here, more under a hypervisor): the
// faults alone made the first recalculation several times slower than the next one. So both kinds
// of memory come from 2 MiB chunks advised for transparent huge pages (one fault per 2 MiB where
// the system offers them), and what is freed is kept for the next recalculation instead of going
// back to the system.
//
// Formulas: opening a workbook parses every formula of the sheet at once, tens of thousands of
// small blocks. Blocks up to `kLargestPooled` bytes come in size classes of 64 bytes; fresh ones
// are cut from a chunk of the allocating thread's own (threads parsing at once never queue on the
// same fresh page), and a freed block goes to its class's free list, shared by all threads, and
// serves the next formula of that size. Chunks are kept for the life of the process, so the
// memory held is that of the most formulas alive at once (plus part of a chunk per thread that
// parsed). Larger blocks use the general heap.
//
// Arrays (`LongVector`): the cell index, the values, the parse cache's table, the result map.
// Blocks from `kSmallestArrayBlock` bytes on come in power-of-two sizes; those under 2 MiB are cut
// from shared chunks and kept for reuse; larger ones are mapped on their own, and kept for reuse
// up to `kKeptLargeArrayBytes` in all (beyond that, freeing one gives it back to the system).
// Smaller requests use the general heap.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace tabrin::formula {

inline constexpr std::size_t kLargestPooled = 4096;

// A block of `bytes` bytes aligned for any type; throws std::bad_alloc when memory is exhausted.
void* allocate_formula_block(std::size_t bytes);
// Gives back a block from allocate_formula_block with the same `bytes`. Any thread may call it.
void free_formula_block(void* block, std::size_t bytes) noexcept;

inline constexpr std::size_t kSmallestArrayBlock = 4096;
inline constexpr std::size_t kKeptLargeArrayBytes = std::size_t{64} << 20;

// A block of `bytes` bytes aligned for any type; throws std::bad_alloc when memory is exhausted.
void* allocate_array_block(std::size_t bytes);
// Gives back a block from allocate_array_block with the same `bytes`. Any thread may call it.
void free_array_block(void* block, std::size_t bytes) noexcept;

// The allocator of LongVector: every instance shares the one process-wide pool.
template <class T>
struct ArrayAllocator {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  using value_type = T;
  ArrayAllocator() noexcept = default;
  template <class U>
  ArrayAllocator(const ArrayAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_array_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_array_block(p, n * sizeof(T)); }
  friend bool operator==(const ArrayAllocator&, const ArrayAllocator&) noexcept { return true; }
};

template <class T>
using LongVector = std::vector<T, ArrayAllocator<T>>;

}  // namespace tabrin::formula
