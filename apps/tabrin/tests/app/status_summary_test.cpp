// The status line's selection summary: worked out once per change of what it depends on.
#include "app/status_summary.hpp"

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "../grid/grid_fixture.hpp"
#include "app/sheet_view.hpp"

namespace tabrin::app {
namespace {

using grid::testing::install;
using grid::testing::number_cell;
using model::CellFormat;

// Three numbers, 2, 4 and 6, in row 1 give Sum 12, Avg 4 and Count 3.
TEST(StatusSummary, WorkedOutAgainOnlyWhenItsInputsChange) {
  grid::GridView grid = grid::testing::window_grid();
  install(grid, {number_cell(1, 1, 2), number_cell(1, 2, 4), number_cell(1, 3, 6)});
  grid.select_range(1, 1, 1, 3);
  const CommitKey key{{}, 0};
  StatusSummary summary;
  const auto first = summary.summary(key, grid, CellFormat::general());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "Sum 12.00    Avg 4.00    Count 3");
  EXPECT_EQ(summary.computed(), 1u);
  // The same key, grid and format return the cached text, and the count of computations stays at
  // 1.
  EXPECT_EQ(summary.summary(key, grid, CellFormat::general()), first);
  EXPECT_EQ(summary.computed(), 1u) << "nothing changed";

  // Each change below is one more computation, and asking twice after it is still one.
  struct Step {
    // Each step changes exactly one input of the summary: the selection, the installed cells, the
    // format or the commit key.
    const char* name;
    void (*change)(grid::GridView&, CommitKey&, CellFormat&);
  };
  const Step steps[] = {
      {"the selection", [](grid::GridView& g, CommitKey&, CellFormat&) { g.select_range(1, 1, 1, 2); }},
      {"the cells installed",
       [](grid::GridView& g, CommitKey&, CellFormat&) {
         install(g, {number_cell(1, 1, 1), number_cell(1, 2, 1)});
         g.select_range(1, 1, 1, 2);
       }},
      {"the cursor cell's format",
       [](grid::GridView&, CommitKey&, CellFormat& f) { f = CellFormat::currency(model::Currency::EUR); }},
      {"the commit", [](grid::GridView&, CommitKey& k, CellFormat&) { k.sheet = 1; }},
  };
  CommitKey current = key;
  CellFormat format = CellFormat::general();
  // Counts the expected computations: the first summary above plus one for each step.
  std::uint64_t expected = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(grid, current, format);
    const auto changed = summary.summary(current, grid, format);
    // Asking a second time with the same inputs must hit the cache.
    summary.summary(current, grid, format);
    EXPECT_EQ(summary.computed(), ++expected);
    std::vector<grid::CellRect> rects;
    for (const auto& range : grid.selected_ranges()) rects.push_back(range.normalised());
    // The cached result must equal a direct `selection_summary` over the normalised selected
    // rectangles with the same format.
    EXPECT_EQ(changed, selection_summary(grid.values, std::span<const grid::CellRect>(rects), format));
  }
}

}  // namespace
}  // namespace tabrin::app
