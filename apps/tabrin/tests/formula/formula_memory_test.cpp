#include "formula/formula_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tabrin::formula {
namespace {

struct Block {
  unsigned char* p;
  std::size_t bytes;
  unsigned char fill;
};

bool intact(const Block& b) {
  for (std::size_t i = 0; i < b.bytes; ++i)
    if (b.p[i] != b.fill) return false;
  return true;
}

// Blocks of every size around the class boundaries and beyond the pooled ones, filled to their
// last byte, freed and taken again in mixed order: no block may overlap another, and each is
// aligned for any type.
TEST(FormulaMemory, BlocksNeverOverlapAcrossReuse) {
  std::mt19937 rng(11);
  std::vector<Block> live;
  const auto take = [&](std::size_t bytes) {
    auto* p = static_cast<unsigned char*>(allocate_formula_block(bytes));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << bytes;
    const auto fill = static_cast<unsigned char>(rng());
    std::memset(p, fill, bytes);
    live.push_back({p, bytes, fill});
  };
  for (int round = 0; round < 3; ++round) {
    for (std::size_t bytes : {1, 63, 64, 65, 127, 128, 200, 4095, 4096, 4097, 10000}) take(bytes);
    for (int i = 0; i < 3000; ++i) take(1 + rng() % 600);
    std::shuffle(live.begin(), live.end(), rng);
    for (std::size_t i = 0; i < live.size() / 2; ++i) {
      ASSERT_TRUE(intact(live.back())) << live.back().bytes;
      free_formula_block(live.back().p, live.back().bytes);
      live.pop_back();
    }
  }
  for (const Block& b : live) {
    EXPECT_TRUE(intact(b)) << b.bytes;
    free_formula_block(b.p, b.bytes);
  }
}

// A formula may be released on another thread than the one that takes blocks meanwhile: the
// blocks taken afterwards still never overlap.
TEST(FormulaMemory, BlocksFreedOnOtherThreads) {
  std::vector<Block> freed, kept;
  for (int i = 0; i < 2000; ++i) freed.push_back({static_cast<unsigned char*>(allocate_formula_block(96)), 96, 0});
  std::thread other([&] {
    for (const Block& b : freed) free_formula_block(b.p, b.bytes);
  });
  for (int i = 0; i < 4000; ++i) {
    const std::size_t bytes = i % 2 ? 96 : 160;
    const Block b{static_cast<unsigned char*>(allocate_formula_block(bytes)), bytes, static_cast<unsigned char>(i)};
    std::memset(b.p, b.fill, b.bytes);
    kept.push_back(b);
  }
  other.join();
  for (const Block& b : kept) {
    EXPECT_TRUE(intact(b)) << b.bytes;
    free_formula_block(b.p, b.bytes);
  }
}

// Threads taking fresh blocks at once (each cuts them from a chunk of its own) never get
// overlapping blocks, and blocks freed by one thread serve another.
TEST(FormulaMemory, BlocksTakenOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  std::vector<std::vector<Block>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < 20000; ++i) {
        const std::size_t bytes = 1 + rng() % 700;
        const Block b{static_cast<unsigned char*>(allocate_formula_block(bytes)), bytes, static_cast<unsigned char>(t * 50 + i)};
        std::memset(b.p, b.fill, b.bytes);
        taken[t].push_back(b);
        if (i % 3 == 0) {  // give one back now and then, to be taken again by any thread
          free_formula_block(taken[t].front().p, taken[t].front().bytes);
          taken[t].erase(taken[t].begin());
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<Block> all;
  for (const auto& blocks : taken) all.insert(all.end(), blocks.begin(), blocks.end());
  std::sort(all.begin(), all.end(), [](const Block& a, const Block& b) { return a.p < b.p; });
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_TRUE(intact(all[i])) << all[i].bytes;
    if (i > 0) {
      ASSERT_LE(all[i - 1].p + all[i - 1].bytes, all[i].p);
    }
  }
  for (const Block& b : all) free_formula_block(b.p, b.bytes);
}

// Array blocks of sizes around the heap boundary, around powers of two, around a chunk, and large
// enough to be kept only up to the bound, filled, freed in mixed order on two threads and taken
// again: no block overlaps another, each is aligned for any type and keeps its contents.
TEST(FormulaMemory, ArrayBlocksNeverOverlapAcrossReuse) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::mt19937 rng(5);
  std::vector<Block> live;
  const auto take = [&](std::size_t bytes) {
    auto* p = static_cast<unsigned char*>(allocate_array_block(bytes));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << bytes;
    const auto fill = static_cast<unsigned char>(rng());
    std::memset(p, fill, bytes);
    live.push_back({p, bytes, fill});
  };
  const std::vector<std::size_t> sizes{1,          4095,        4096,        4097,       8191,
                                       65536,      65537,       kMiB - 1,    kMiB,       kMiB + 1,
                                       2 * kMiB - 1, 2 * kMiB,  2 * kMiB + 1, 5 * kMiB,  kKeptLargeArrayBytes / 2 + 1};
  for (int round = 0; round < 4; ++round) {
    for (const std::size_t bytes : sizes) take(bytes);
    for (int i = 0; i < 200; ++i) take(1 + rng() % (3 * kMiB / 2));
    std::shuffle(live.begin(), live.end(), rng);
    // Half of the blocks go back on another thread, while this one checks the rest.
    std::vector<Block> freed(live.end() - static_cast<std::ptrdiff_t>(live.size() / 2), live.end());
    live.resize(live.size() - freed.size());
    for (const Block& b : freed) ASSERT_TRUE(intact(b)) << b.bytes;
    std::thread other([&] {
      for (const Block& b : freed) free_array_block(b.p, b.bytes);
    });
    for (const Block& b : live) ASSERT_TRUE(intact(b)) << b.bytes;
    other.join();
  }
  // Every block still distinct: sorted by address, each ends before the next begins.
  std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.p < b.p; });
  for (std::size_t i = 1; i < live.size(); ++i) {
    EXPECT_LE(live[i - 1].p + live[i - 1].bytes, live[i].p);
  }
  for (const Block& b : live) {
    EXPECT_TRUE(intact(b)) << b.bytes;
    free_array_block(b.p, b.bytes);
  }
}

// A LongVector behaves as a vector: growing moves its elements, and values that own memory are
// released with it (the leak checker sees the texts held in the pool's memory).
TEST(FormulaMemory, LongVectorHoldsAndReleasesItsElements) {
  LongVector<std::string> texts;
  for (int i = 0; i < 100000; ++i) texts.push_back("text number " + std::to_string(i) + std::string(20, 'x'));
  EXPECT_EQ(texts[0], "text number 0" + std::string(20, 'x'));
  EXPECT_EQ(texts[99999], "text number 99999" + std::string(20, 'x'));
  LongVector<std::string> moved = std::move(texts);
  moved.resize(10);
  moved.shrink_to_fit();
  EXPECT_EQ(moved.size(), 10u);
  EXPECT_EQ(moved[9], "text number 9" + std::string(20, 'x'));
}

}  // namespace
}  // namespace tabrin::formula
