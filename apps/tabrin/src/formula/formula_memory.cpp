#include "formula/formula_memory.hpp"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

// Under AddressSanitizer, blocks not handed out are poisoned (a formula used after its release is
// reported), and each chunk is a root region of the leak checker, which otherwise does not look
// inside memory mapped by hand for the pointers formulas hold to their texts.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define TABRIN_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TABRIN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define TABRIN_LEAK_ROOT(p, n) __lsan_register_root_region(p, n)
#else
#define TABRIN_LEAK_ROOT(p, n) ((void)(p), (void)(n))
#define TABRIN_POISON(p, n) ((void)(p), (void)(n))
#define TABRIN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tabrin::formula {

namespace {

constexpr std::size_t kClassBytes = 64;
constexpr std::size_t kClasses = kLargestPooled / kClassBytes;
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;

struct FreeBlock {
  FreeBlock* next;
};

class BlockPool {
 public:
  void* allocate(std::size_t bytes) {
    const std::size_t cls = (bytes + kClassBytes - 1) / kClassBytes - 1;
    const std::size_t size = (cls + 1) * kClassBytes;
    std::lock_guard lock(mutex_);
    void* block = nullptr;
    if (FreeBlock* f = free_[cls]) {
      TABRIN_UNPOISON(f, size);
      free_[cls] = f->next;
      block = f;
    } else {
      if (static_cast<std::size_t>(end_ - next_) < size) new_chunk();
      block = next_;
      next_ += size;
      TABRIN_UNPOISON(block, size);
    }
    return block;
  }

  void free(void* block, std::size_t bytes) noexcept {
    const std::size_t cls = (bytes + kClassBytes - 1) / kClassBytes - 1;
    std::lock_guard lock(mutex_);
    free_[cls] = new (block) FreeBlock{free_[cls]};
    TABRIN_POISON(block, (cls + 1) * kClassBytes);
  }

 private:
  // A fresh chunk on a huge page boundary; what was left of the previous one stays unused
  // (less than one largest block).
  void new_chunk() {
    void* raw = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t tail = start + 2 * kChunkBytes - (aligned + kChunkBytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kChunkBytes), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), kChunkBytes, MADV_HUGEPAGE);
#endif
    next_ = reinterpret_cast<unsigned char*>(aligned);
    end_ = next_ + kChunkBytes;
    TABRIN_POISON(next_, kChunkBytes);
    TABRIN_LEAK_ROOT(next_, kChunkBytes);
  }

  std::mutex mutex_;
  std::array<FreeBlock*, kClasses> free_{};
  unsigned char* next_ = nullptr;
  unsigned char* end_ = nullptr;
};

// Never destroyed: formulas may be released by threads still running while the program exits.
BlockPool& pool() {
  static BlockPool* p = new BlockPool();
  return *p;
}

}  // namespace

void* allocate_formula_block(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargestPooled) return ::operator new(bytes);
  return pool().allocate(bytes);
}

void free_formula_block(void* block, std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > kLargestPooled) {
    ::operator delete(block);
    return;
  }
  pool().free(block, bytes);
}

}  // namespace tabrin::formula
