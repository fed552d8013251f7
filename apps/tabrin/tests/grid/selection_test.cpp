// Selection: labels, the used range, every selected cell once and in order, bounds, and what
// survives a new sheet.
#include <gtest/gtest.h>

#include "grid_fixture.hpp"

namespace tabrin::grid {
namespace {

using testing::install;
using testing::text_cell;
using testing::window_grid;

// A label is the column letter and one-based row, so (2, 2) reads C3. Once extra ranges exist, the
// label becomes a count of distinct cells.
TEST(SelectionTest, Labels) {
  GridView grid = window_grid();
  ASSERT_TRUE(grid.select_cell(2, 2));
  EXPECT_EQ(grid.selection_label(), "C3");
  // The label always names the top-left to bottom-right corners, whichever corner the anchor is
  // at.
  ASSERT_TRUE(grid.select_range(2, 2, 0, 0));  // anchor C3, cursor A1
  EXPECT_EQ(grid.selection_label(), "A1:C3");
  EXPECT_EQ(grid.anchor, (model::CellPos{2, 2}));
  EXPECT_EQ(grid.cursor, (model::CellPos{0, 0}));
  // B2:C3 added over A1:C3 shares four cells: 9 distinct.
  ASSERT_TRUE(grid.add_range(1, 1, 2, 2));
  EXPECT_EQ(grid.selection_label(), "9 cells");
  // E1 lies outside both earlier ranges, so the count goes from 9 to 10.
  ASSERT_TRUE(grid.add_range(4, 0, 4, 0));
  EXPECT_EQ(grid.selection_label(), "10 cells");
  // A whole laid-out column and a whole laid-out row cross in one cell.
  ASSERT_TRUE(grid.select_range(0, 199, 0, 0));
  ASSERT_TRUE(grid.add_range(47, 0, 0, 0));
  EXPECT_EQ(grid.selection_label(), "247 cells");
}

TEST(SelectionTest, SelectedCellsInOrderAndOnce) {
  GridView grid = window_grid();
  grid.select_range(1, 1, 0, 0);
  // Cells are listed row by row, and left to right within each row.
  EXPECT_EQ(grid.selected_cells(), (std::vector<model::CellPos>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  grid.add_range(1, 1, 2, 1);
  EXPECT_EQ(grid.selected_ranges(), (std::vector<GridRange>{{1, 1, 0, 0}, {1, 1, 2, 1}}));
  // B2, shared by both ranges, appears only once. Passing 3 cuts the list after three cells, and
  // the bounds are the smallest rectangle covering every range.
  EXPECT_EQ(grid.selected_cells(), (std::vector<model::CellPos>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(grid.selected_cells(3).size(), 3u);
  EXPECT_EQ(grid.selection_bounds(), (CellRect{0, 0, 2, 1}));
}

TEST(SelectionTest, UsedRange) {
  GridView grid = window_grid();
  grid.select_cell(5, 5);
  grid.select_used_range();
  // With no stored cells the used range falls back to A1.
  EXPECT_EQ(grid.selection_label(), "A1");
  install(grid, {text_cell(1, 1, "b2"), text_cell(3, 6, "d7"), text_cell(2, 3, "c4")});
  grid.begin_edit("typing");
  grid.extra_ranges.push_back(GridRange{9, 9, 9, 9});
  // The stored cells span B2 to D7, so the anchor goes to the bottom-right and the cursor to the
  // top-left. The editor and the extra ranges are cleared as well.
  grid.select_used_range();
  EXPECT_EQ(grid.anchor, (model::CellPos{3, 6}));
  EXPECT_EQ(grid.cursor, (model::CellPos{1, 1}));
  EXPECT_TRUE(grid.extra_ranges.empty());
  EXPECT_FALSE(grid.editor.has_value());
}

TEST(SelectionTest, SelectingDropsTheEditorWithoutCommitting) {
  GridView grid = window_grid();
  grid.begin_edit("=SUM(");
  grid.point_at(1, 1);
  grid.select_cell(3, 3);
  EXPECT_FALSE(grid.editor.has_value());
  EXPECT_FALSE(grid.point_start.has_value());
}

TEST(SelectionTest, InstallKeepsSelectionScrollAndSizes) {
  GridView grid = window_grid();
  grid.select_range(2, 3, 4, 5);
  grid.scroll_by(100, 50);
  grid.column_widths[1] = 70;
  grid.layout_dirty = false;
  grid.dirty = false;
  // Installing replaces the cell contents but keeps the view state, and marks both layout and
  // paint dirty. Cells absent from the new sheet read empty with general format.
  install(grid, {text_cell(0, 0, "x")});
  EXPECT_EQ(grid.selection_label(), "C4:E6");
  EXPECT_DOUBLE_EQ(grid.scroll_x, 100);
  EXPECT_DOUBLE_EQ(grid.scroll_y, 50);
  EXPECT_DOUBLE_EQ(grid.column_width(1), 70);
  EXPECT_TRUE(grid.layout_dirty);
  EXPECT_TRUE(grid.dirty);
  EXPECT_EQ(grid.cell_raw(0, 0), "x");
  EXPECT_EQ(grid.cell_raw(1, 0), "");
  EXPECT_EQ(grid.cell_format(0, 0), model::CellFormat::general());
  EXPECT_TRUE(grid.cell_value(5, 5).is_empty());
  EXPECT_FALSE(grid.active_formula().has_value());
}

}  // namespace
}  // namespace tabrin::grid
