// The fast paths of recalculation: the cell index (radix-sorted slots, dense and sparse row
// look-ups, column walks), the batched parse cache and the flat value map.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formula/cell_index.hpp"
#include "formula/evaluator.hpp"
#include "formula/formula_cache.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {
namespace {

std::string ref(std::uint32_t col, std::uint32_t row) { return model::cell_ref_text(col, row); }

// Cells at random places (a dense block, then far rows and columns) give the index both of its
// look-up paths; every point look-up and every walk must agree with a plain ordered map.
TEST(CellIndex, LookUpsAndWalksAgreeWithAnOrderedMap) {
  std::mt19937 rng(7);
  for (const bool dense : {true, false}) {
    RawInputs inputs;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> ordered;  // (row, col)
    const auto put = [&](std::uint32_t col, std::uint32_t row, std::string raw) {
      inputs[{col, row}] = raw;
      ordered[{row, col}] = raw;
    };
    for (int i = 0; i < 600; ++i) {
      const std::uint32_t row = dense ? rng() % 200 : rng() % 1048576;
      const std::uint32_t col = dense ? rng() % 6 : (i % 3 == 0 ? rng() % 16384 : rng() % 4);
      put(col, row, std::to_string(i));
    }
    put(0, 0, "first");
    put(4294967294u, 4294967294u, "last");  // the largest corner is still indexed
    inputs[{1, 1}] = "";                     // a blank input is not indexed
    ordered.erase({1, 1});
    const CellIndex index(inputs);
    ASSERT_EQ(index.size(), ordered.size());
    std::uint32_t slot = 0;
    for (const auto& [rc, raw] : ordered) {
      EXPECT_EQ(index.pos(slot), (model::CellPos{rc.second, rc.first}));
      EXPECT_EQ(index.raw(slot), raw);
      EXPECT_EQ(index.find(rc.second, rc.first), slot);
      ++slot;
    }
    for (int i = 0; i < 2000; ++i) {
      const std::uint32_t col = rng() % 20, row = dense ? rng() % 220 : rng() % 1048576;
      const bool present = ordered.count({row, col}) > 0;
      EXPECT_EQ(index.find(col, row) != CellIndex::kNone, present) << ref(col, row);
    }
    EXPECT_EQ(index.find(1, 1), CellIndex::kNone);
    // Walks over single columns (the column order is built on the first one) and rectangles.
    for (const Rect rect : {Rect{0, 0, 0, 1048575}, Rect{3, 10, 3, 150}, Rect{1, 5, 4, 120}, Rect{0, 0, 16383, 1048575},
                            Rect{7000, 0, 7000, 4294967295u}}) {
      std::vector<std::uint64_t> want, got;
      for (const auto& [rc, raw] : ordered) {
        const auto [row, col] = rc;
        if (col >= rect.c0 && col <= rect.c1 && row >= rect.r0 && row <= rect.r1) {
          want.push_back((std::uint64_t{row} - rect.r0) * rect.width() + (col - rect.c0));
        }
      }
      index.for_each_in(rect, [&](std::uint32_t, std::uint64_t position) {
        got.push_back(position);
        return true;
      });
      EXPECT_EQ(got, want) << rect.c0 << "," << rect.r0 << ":" << rect.c1 << "," << rect.r1;
    }
  }
}

// The value map is in row-major order with the blank inputs merged in, and reads like a map.
TEST(Recalculate, ValueMapIsRowMajorWithBlanks) {
  RawInputs inputs;
  inputs[{2, 0}] = "=A1+1";
  inputs[{0, 0}] = "1";
  inputs[{1, 0}] = "";
  inputs[{0, 5}] = "";
  inputs[{3, 2}] = "x";
  const ValueMap values = recalculate(inputs);
  std::vector<model::CellPos> order;
  for (const auto& [pos, value] : values) order.push_back(pos);
  EXPECT_EQ(order, (std::vector<model::CellPos>{{0, 0}, {1, 0}, {2, 0}, {3, 2}, {0, 5}}));
  EXPECT_EQ(values.at({2, 0}), Value::number(2));
  EXPECT_TRUE(values.at({1, 0}).is_empty());
  EXPECT_EQ(values.find({9, 9}), values.end());
  EXPECT_EQ(values.count({0, 5}), 1u);
  EXPECT_THROW((void)values.at({9, 9}), std::out_of_range);
}

// The parse cache is keyed by the whole formula text: a recalculation after an edit never sees
// the formula that used to be in a cell, nor one of a text that merely hashes alike.
TEST(FormulaCache, EditsNeverSeeAStaleFormula) {
  FormulaCache cache;
  RawInputs inputs;
  for (std::uint32_t r = 0; r < 5000; ++r) {
    inputs[{0, r}] = std::to_string(r);
    inputs[{1, r}] = "=A" + std::to_string(r + 1) + "*2";
    inputs[{2, r}] = "=$A$2+1";  // one text in many cells: parsed once
  }
  const ValueMap first = recalculate(inputs, cache);
  EXPECT_EQ(first.at({1, 4999}), Value::number(9998));
  EXPECT_EQ(first.at({2, 4999}), Value::number(2));
  EXPECT_EQ(cache.size(), 5001u);
  // The same cells with other texts, some of which were other cells' texts before.
  for (std::uint32_t r = 0; r < 5000; ++r) inputs[{1, r}] = "=A" + std::to_string(4999 - r + 1) + "*2";
  inputs[{1, 7}] = "=A8*3";
  const ValueMap second = recalculate(inputs, cache);
  EXPECT_EQ(second.at({1, 0}), Value::number(9998));
  EXPECT_EQ(second.at({1, 4999}), Value::number(0));
  EXPECT_EQ(second.at({1, 7}), Value::number(21));
  // A formula handed out stays valid after the cache forgets it.
  const auto parsed = cache.get("A1+\"kept\"");
  ASSERT_TRUE(parsed);
  cache.clear();
  EXPECT_EQ((*parsed)->body(), "A1+\"kept\"");
  EXPECT_EQ((*parsed)->root().right->text->as_text(), "kept");
  // Failures are cached as the same error.
  EXPECT_EQ(cache.get("1+").error(), ErrorKind::Error);
  EXPECT_EQ(cache.get("1+").error(), ErrorKind::Error);
  EXPECT_EQ(cache.get("foo").error(), ErrorKind::Name);
}

// Past its limit the cache starts afresh, also in the middle of a recalculation that already
// holds formulas found in it: those stay valid and give their values.
TEST(FormulaCache, StartingAfreshMidRecalculationKeepsResults) {
  FormulaCache cache;
  const std::size_t filled = FormulaCache::kMaxEntries - 100;
  for (std::size_t i = 0; i < filled; ++i) ASSERT_TRUE(cache.get("Z1+" + std::to_string(i)));
  RawInputs inputs;
  for (std::uint32_t r = 0; r < 4000; ++r) {
    // The first 50 texts are in the cache; the others push it past its limit.
    inputs[{0, r}] = r < 50 ? "=Z1+" + std::to_string(r) : "=" + std::to_string(r) + "*1";
  }
  const ValueMap values = recalculate(inputs, cache);
  for (std::uint32_t r = 0; r < 4000; ++r) ASSERT_EQ(values.at({0, r}), Value::number(r)) << r;
  EXPECT_LT(cache.size(), filled);
}

// A pin keeps every formula it saw alive through clear() and through starting afresh (also a
// batch larger than the cache itself, whose first formulas are never kept); without pins the
// forgotten ones are freed (ASan checks both).
TEST(FormulaCache, PinnedFormulasOutliveClearing) {
  FormulaCache cache;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < FormulaCache::kMaxEntries + 10; ++i) texts.push_back("Z1+" + std::to_string(i));
  std::vector<std::string_view> bodies(texts.begin(), texts.end());
  std::vector<const Formula*> found(bodies.size());
  {
    FormulaCache::Pin pin(cache);
    const Formula* one = cache.get_pinned("A1&\"x\"");
    FormulaCache::Pin nested(cache);
    cache.get_many_pinned(bodies, found);  // the first ten are not kept by the cache
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(one->body(), "A1&\"x\"");
    EXPECT_EQ(one->root().right->text->as_text(), "x");
    for (std::size_t i = 0; i < found.size(); i += 997) EXPECT_EQ(found[i]->body(), texts[i]);
    EXPECT_EQ(found[3]->body(), texts[3]);
    EXPECT_EQ(cache.get_pinned(bodies[5]), cache.get_pinned(bodies[5]));
  }
  EXPECT_EQ(cache.size(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace tabrin::formula
