#include "formula/formula_memory.hpp"

#include <sys/mman.h>

#include <array>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>

// Under AddressSanitizer, memory not handed out is poisoned (a formula or array used after its
// release, or an array read past its end, is reported), and each mapping is a root region of the
// leak checker, which otherwise does not look inside memory mapped by hand for the pointers that
// formulas and values hold to their texts.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define TABRIN_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TABRIN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define TABRIN_LEAK_ROOT(p, n) __lsan_register_root_region(p, n)
#define TABRIN_LEAK_UNROOT(p, n) __lsan_unregister_root_region(p, n)
#else
#define TABRIN_LEAK_ROOT(p, n) ((void)(p), (void)(n))
#define TABRIN_LEAK_UNROOT(p, n) ((void)(p), (void)(n))
#define TABRIN_POISON(p, n) ((void)(p), (void)(n))
#define TABRIN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tabrin::formula {

namespace {

constexpr std::size_t kClassBytes = 64;
constexpr std::size_t kClasses = kLargestPooled / kClassBytes;
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;

// `bytes` (a multiple of kChunkBytes) of fresh memory on a huge page boundary, advised for huge
// pages, poisoned and a root region of the leak checker.
unsigned char* map_chunk(std::size_t bytes) {
  void* raw = mmap(nullptr, bytes + kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + bytes + kChunkBytes - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  auto* chunk = reinterpret_cast<unsigned char*>(aligned);
  TABRIN_POISON(chunk, bytes);
  TABRIN_LEAK_ROOT(chunk, bytes);
  return chunk;
}

void unmap_chunk(void* chunk, std::size_t bytes) noexcept {
  TABRIN_LEAK_UNROOT(chunk, bytes);
  TABRIN_UNPOISON(chunk, bytes);
  munmap(chunk, bytes);
}

struct FreeBlock {
  FreeBlock* next;
};

// Freed blocks are shared by all threads (under the mutex); fresh blocks are cut from a chunk of
// the calling thread's own, so that threads parsing at once touch (and fault in) different
// chunks in parallel rather than queueing on the same fresh page.
class BlockPool {
 public:
  void* allocate(std::size_t bytes) {
    const std::size_t cls = (bytes + kClassBytes - 1) / kClassBytes - 1;
    const std::size_t size = (cls + 1) * kClassBytes;
    {
      std::lock_guard lock(mutex_);
      if (FreeBlock* f = free_[cls]) {
        TABRIN_UNPOISON(f, size);
        free_[cls] = f->next;
        return f;
      }
    }
    thread_local Bump bump;
    if (static_cast<std::size_t>(bump.end - bump.next) < size) {
      // What was left of the previous chunk stays unused (less than one largest block).
      bump.next = map_chunk(kChunkBytes);
      bump.end = bump.next + kChunkBytes;
    }
    void* block = bump.next;
    bump.next += size;
    TABRIN_UNPOISON(block, size);
    return block;
  }

  void free(void* block, std::size_t bytes) noexcept {
    const std::size_t cls = (bytes + kClassBytes - 1) / kClassBytes - 1;
    std::lock_guard lock(mutex_);
    free_[cls] = new (block) FreeBlock{free_[cls]};
    TABRIN_POISON(block, (cls + 1) * kClassBytes);
  }

 private:
  struct Bump {
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
  };
  std::mutex mutex_;
  std::array<FreeBlock*, kClasses> free_{};
};

// Array blocks of 2^k bytes, k from kSmallestShift on. Those under kChunkBytes are cut from
// chunks in turn; larger ones are mappings of their own (on a huge page boundary too).
class ArrayPool {
 public:
  void* allocate(std::size_t bytes) {
    const int k = shift_of(bytes);
    const std::size_t size = std::size_t{1} << k;
    std::unique_lock lock(mutex_);
    void* block = nullptr;
    if (FreeBlock* f = free_[k]) {
      TABRIN_UNPOISON(f, sizeof(FreeBlock));
      free_[k] = f->next;
      if (size >= kChunkBytes) kept_large_ -= size;
      block = f;
    } else if (size >= kChunkBytes) {
      lock.unlock();
      block = map_chunk(size);
    } else {
      if (static_cast<std::size_t>(end_ - next_) < size) {
        spill_rest();
        next_ = map_chunk(kChunkBytes);
        end_ = next_ + kChunkBytes;
      }
      block = next_;
      next_ += size;
    }
    // Only the bytes asked for: a read past them is reported under AddressSanitizer.
    TABRIN_POISON(block, size);
    TABRIN_UNPOISON(block, bytes);
    return block;
  }

  void free(void* block, std::size_t bytes) noexcept {
    const int k = shift_of(bytes);
    const std::size_t size = std::size_t{1} << k;
    {
      std::lock_guard lock(mutex_);
      if (size < kChunkBytes || kept_large_ + size <= kKeptLargeArrayBytes) {
        if (size >= kChunkBytes) kept_large_ += size;
        TABRIN_UNPOISON(block, sizeof(FreeBlock));
        free_[k] = new (block) FreeBlock{free_[k]};
        TABRIN_POISON(block, size);
        return;
      }
    }
    unmap_chunk(block, size);
  }

 private:
  static constexpr int kSmallestShift = std::countr_zero(kSmallestArrayBlock);

  static int shift_of(std::size_t bytes) {
    return bytes <= kSmallestArrayBlock ? kSmallestShift : std::bit_width(bytes - 1);
  }

  // Cuts what is left of the current chunk into the largest blocks that fit, for the free lists
  // (every block size is a multiple of the smallest, so nothing is left over).
  void spill_rest() {
    while (static_cast<std::size_t>(end_ - next_) >= kSmallestArrayBlock) {
      const std::size_t size = std::bit_floor(static_cast<std::size_t>(end_ - next_));
      const int k = std::countr_zero(size);
      TABRIN_UNPOISON(next_, sizeof(FreeBlock));
      free_[k] = new (next_) FreeBlock{free_[k]};
      TABRIN_POISON(next_, size);
      next_ += size;
    }
  }

  std::mutex mutex_;
  std::array<FreeBlock*, 64> free_{};
  std::size_t kept_large_ = 0;  // bytes of blocks of kChunkBytes and more in the free lists
  unsigned char* next_ = nullptr;
  unsigned char* end_ = nullptr;
};

// Never destroyed: formulas and arrays may be released by threads still running while the
// program exits.
BlockPool& pool() {
  static BlockPool* p = new BlockPool();
  return *p;
}

ArrayPool& array_pool() {
  static ArrayPool* p = new ArrayPool();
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

void* allocate_array_block(std::size_t bytes) {
  if (bytes < kSmallestArrayBlock) return ::operator new(bytes);
  return array_pool().allocate(bytes);
}

void free_array_block(void* block, std::size_t bytes) noexcept {
  if (bytes < kSmallestArrayBlock) {
    ::operator delete(block);
    return;
  }
  array_pool().free(block, bytes);
}

}  // namespace tabrin::formula
