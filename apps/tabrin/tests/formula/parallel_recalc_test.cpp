// Recalculation spread over threads: the cell index and the results built with threads, which must
// equal those built on one thread in every detail.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "formula/cell_index.hpp"
#include "formula/evaluator.hpp"
#include "formula/formula_cache.hpp"
#include "formula/threading.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::formula {
namespace {

std::string ref(std::uint32_t col, std::uint32_t row) { return model::cell_ref_text(col, row); }

// Sheets of several shapes, each indexed on one thread and with threads (forced on, and around
// the default threshold): slots, texts, formula flags, look-ups, walks and blank inputs agree,
// and agree with an ordered map.
TEST(CellIndex, ThreadedBuildEqualsSingleThreaded) {
  struct Shape {
    const char* name;
    std::uint32_t cells;
    std::uint32_t rows, cols;  // cells land at random in rows x cols; 0 x 0: see `far`
    bool far;                  // near the four far corners, or else anywhere at all
  };
  constexpr auto kAround = static_cast<std::uint32_t>(Threading::kDefaultMinCells);
  const Shape shapes[] = {
      {"tiny", 3, 4, 4, false},
      {"dense", 2000, 250, 8, false},
      {"one row", 3000, 1, 16384, false},
      {"one column", 3000, 1048576, 1, false},
      {"far corners", 3000, 0, 0, true},
      {"anywhere", 3000, 0, 0, false},
      {"below threshold", kAround - 1, kAround / 4, 8, false},
      {"at threshold", kAround, kAround / 4, 8, false},
      {"above threshold", kAround + 1, kAround / 4, 8, false},
      {"large", 40000, 5000, 10, false},
  };
  worker::Pool pool(3);
  std::mt19937 rng(11);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    RawInputs inputs;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> ordered;  // (row, col)
    while (ordered.size() < shape.cells) {
      std::uint32_t col = 0, row = 0;
      if (shape.far) {
        col = rng() % 2 ? rng() % 64 : 4294967294u - rng() % 64;
        row = rng() % 2 ? rng() % 64 : 4294967294u - rng() % 64;
      } else if (shape.rows == 0) {
        col = static_cast<std::uint32_t>(rng() % 4294967295u);
        row = static_cast<std::uint32_t>(rng() % 4294967295u);
      } else {
        col = rng() % shape.cols;
        row = rng() % shape.rows;
      }
      const std::string raw = rng() % 3 == 0 ? "=" + ref(col % 100, row % 1000) : std::to_string(rng() % 1000);
      if (inputs.emplace(model::CellPos{col, row}, raw).second) ordered[{row, col}] = raw;
    }
    for (int i = 0; i < 20; ++i) {
      inputs[{static_cast<std::uint32_t>(rng() % 50000 + 20000), static_cast<std::uint32_t>(rng() % 7)}] = "";  // blank
    }
    const CellIndex single(inputs, Threading::single());
    for (const Threading threading : {Threading{&pool, 0}, Threading{&pool}}) {
      const CellIndex threaded(inputs, threading);
      ASSERT_EQ(threaded.size(), ordered.size());
      ASSERT_EQ(single.size(), ordered.size());
      EXPECT_EQ(threaded.blank_inputs(), single.blank_inputs());
      std::uint32_t slot = 0;
      for (const auto& [rc, raw] : ordered) {
        const model::CellPos pos{rc.second, rc.first};
        ASSERT_EQ(threaded.pos(slot), pos) << slot;
        ASSERT_EQ(single.pos(slot), pos) << slot;
        ASSERT_EQ(threaded.raw(slot), raw);
        ASSERT_EQ(threaded.is_formula(slot), raw.front() == '=');
        ASSERT_EQ(threaded.find(pos.col, pos.row), slot);
        ++slot;
      }
      for (int i = 0; i < 500; ++i) {
        const std::uint32_t col = rng() % 20, row = rng() % 3000;
        ASSERT_EQ(threaded.find(col, row), single.find(col, row)) << ref(col, row);
      }
      for (const Rect rect : {Rect{0, 0, 3, 300}, Rect{2, 0, 2, 1048575}, Rect{0, 0, 4294967295u, 4294967295u}}) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> a, b;
        single.for_each_in(rect, [&](std::uint32_t s, std::uint64_t p) { return a.emplace_back(s, p), true; });
        threaded.for_each_in(rect, [&](std::uint32_t s, std::uint64_t p) { return b.emplace_back(s, p), true; });
        EXPECT_EQ(a, b);
      }
    }
  }
}

// Built with threads over a pinned cache, the index hands over the formula of each formula cell
// the cache holds, and null for texts it does not hold and for plain inputs.
TEST(CellIndex, ThreadedBuildLooksUpCachedFormulas) {
  worker::Pool pool(3);
  FormulaCache cache;
  FormulaCache::Pin pin(cache);
  RawInputs inputs;
  for (std::uint32_t r = 0; r < 5000; ++r) {
    inputs[{0, r}] = std::to_string(r);
    inputs[{1, r}] = "=A" + std::to_string(r + 1) + "*2";
    inputs[{2, r}] = "=SUM($A$1:A" + std::to_string(r + 1) + ")";
  }
  for (std::uint32_t r = 0; r < 5000; r += 2) ASSERT_NE(cache.get_pinned(inputs[{1, r}].substr(1)), nullptr);
  CellIndex index(inputs, Threading{&pool, 0}, &cache);
  const LongVector<const Formula*> formulas = index.take_formulas();
  ASSERT_EQ(formulas.size(), index.size());
  for (std::uint32_t slot = 0; slot < index.size(); ++slot) {
    const model::CellPos pos = index.pos(slot);
    if (pos.col == 1 && pos.row % 2 == 0) {
      ASSERT_NE(formulas[slot], nullptr) << ref(pos.col, pos.row);
      EXPECT_EQ(formulas[slot]->body(), index.raw(slot).substr(1));
    } else {
      EXPECT_EQ(formulas[slot], nullptr) << ref(pos.col, pos.row);
    }
  }
  // On one thread nothing is looked up while building.
  EXPECT_TRUE(CellIndex(inputs, Threading::single(), &cache).take_formulas().empty());
}

// Sheets recalculated with threads and on one thread give equal results, through edits between
// recalculations (the cache must not hand out the formula a cell used to have), many cells
// sharing one text, texts that fail to parse, cycles, and references that reach far down.
TEST(Recalculate, ThreadedEqualsSingleThreadedThroughEdits) {
  worker::Pool pool(3);
  const Threading threaded{&pool, 0};
  for (const std::uint32_t rows : {10u, 1500u, 4000u}) {
    SCOPED_TRACE(rows);
    FormulaCache shared_cache;  // both ways share it, as the program does
    RawInputs inputs;
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::string n = std::to_string(r + 1);
      inputs[{0, r}] = std::to_string(r % 97) + (r % 5 == 0 ? ".5" : "");
      inputs[{1, r}] = r % 7 == 0 ? "  text " + n : "name" + n;
      inputs[{2, r}] = "=A" + n + "*2+1";
      inputs[{3, r}] = "=$A$1+1";                                    // one text in every row
      inputs[{4, r}] = "=B" + n + "&\"-\"&A" + n;
      inputs[{5, r}] = r % 11 == 0 ? "=1+" : "=SUM(A" + n + ":C" + n + ")";  // some fail to parse
      inputs[{6, r}] = "=IF(F" + n + ">50,G" + std::to_string(rows - r) + ",C" + n + ")";  // far and cyclic
      if (r % 13 == 0) inputs[{7, r}] = "";
    }
    const auto check = [&](const char* step) {
      SCOPED_TRACE(step);
      FormulaCache fresh;
      const ValueMap one = recalculate(inputs, fresh, Threading::single());
      const ValueMap many = recalculate(inputs, shared_cache, threaded);
      const ValueMap again = recalculate(inputs, shared_cache, threaded);  // every text cached now
      const ValueMap warm_one = recalculate(inputs, shared_cache, Threading::single());
      ASSERT_EQ(many.size(), inputs.size());
      EXPECT_TRUE(many == one);
      EXPECT_TRUE(again == one);
      EXPECT_TRUE(warm_one == one);
    };
    check("first");
    // Edits: cells take texts other cells had, texts no cell had, and blanks.
    for (std::uint32_t r = 0; r < rows; r += 3) {
      inputs[{2, r}] = "=A" + std::to_string(rows - r) + "*2+1";
      inputs[{5, r}] = "=SUM(A" + std::to_string(r + 1) + ":B" + std::to_string(r + 1) + ")";
      inputs[{0, r}] = "";
    }
    inputs[{3, 0}] = "=$A$2+1";
    check("after edits");
  }
}

// Past its limit the cache starts afresh in the middle of a threaded recalculation whose index
// already holds formulas found in it: those stay alive (the pin keeps them) and give their values.
TEST(Recalculate, ThreadedRecalculationSurvivesTheCacheStartingAfresh) {
  worker::Pool pool(3);
  FormulaCache cache;
  const std::size_t filled = FormulaCache::kMaxEntries - 100;
  for (std::size_t i = 0; i < filled; ++i) ASSERT_TRUE(cache.get("Z1+" + std::to_string(i)));
  RawInputs inputs;
  for (std::uint32_t r = 0; r < 6000; ++r) {
    // Every other text is in the cache; the others push it past its limit.
    inputs[{0, r}] = r % 2 == 0 ? "=Z1+" + std::to_string(r) : "=" + std::to_string(r) + "*1";
  }
  const ValueMap values = recalculate(inputs, cache, Threading{&pool, 0});
  for (std::uint32_t r = 0; r < 6000; ++r) ASSERT_EQ(values.at({0, r}), Value::number(r)) << r;
  EXPECT_LT(cache.size(), filled);
}

}  // namespace
}  // namespace tabrin::formula
