// Memory for large arrays (a big document's ops and rows): blocks of at least 512 KiB are mapped
// on their own and marked for transparent huge pages, so that filling them costs a few page
// faults instead of one per 4 KiB. Where the system does not offer huge pages the advice is
// ignored and the memory behaves as any other.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

// The leak checker does not look inside memory mapped by hand; under AddressSanitizer each mapped
// block is one of its root regions, so the texts that ops in it point to are not reported as leaked
// while a document is alive (a save or load may still hold one when the program exits).
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define AUTOMERGE_LEAK_ROOT(p, n) __lsan_register_root_region(p, n)
#define AUTOMERGE_LEAK_UNROOT(p, n) __lsan_unregister_root_region(p, n)
#else
#define AUTOMERGE_LEAK_ROOT(p, n) ((void)(p), (void)(n))
#define AUTOMERGE_LEAK_UNROOT(p, n) ((void)(p), (void)(n))
#endif

namespace automerge::detail {

inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;

// Arrays from this size on are mapped on their own (rounded up to whole huge pages): one fault
// of 2 MiB costs less than the 128 faults of 4 KiB it replaces.
inline constexpr std::size_t large_from = huge_page_size / 4;

// Returns memory for `bytes` bytes (aligned for any type); nullptr when none is left. `huge`:
// advise huge pages (whose first touch brings in 2 MiB at once).
inline void* allocate_large(std::size_t bytes, bool huge = true) {
  if (bytes < large_from) return ::operator new(bytes, std::nothrow);
  // Whole huge pages, starting on a huge page boundary: map one page more and trim.
  std::size_t size = (bytes + huge_page_size - 1) & ~(huge_page_size - 1);
  void* raw = mmap(nullptr, size + huge_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  auto aligned = (start + huge_page_size - 1) & ~(huge_page_size - 1);
  if (aligned > start) munmap(raw, aligned - start);
  std::size_t tail = (start + size + huge_page_size) - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
  if (huge) madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  AUTOMERGE_LEAK_ROOT(reinterpret_cast<void*>(aligned), size);
  return reinterpret_cast<void*>(aligned);
}

inline void free_large(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes < large_from) {
    ::operator delete(p);
    return;
  }
  const std::size_t size = (bytes + huge_page_size - 1) & ~(huge_page_size - 1);
  AUTOMERGE_LEAK_UNROOT(p, size);
  munmap(p, size);
}

// An allocator for std::vector that takes large arrays from allocate_large.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void* p = allocate_large(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace automerge::detail
