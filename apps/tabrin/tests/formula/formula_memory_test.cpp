#include "formula/formula_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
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

}  // namespace
}  // namespace tabrin::formula
