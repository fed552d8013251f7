// Pointer: scrollbars, resizing, header and cell selection with Shift and Control, and the fill
// handle with its drag.
#include <gtest/gtest.h>

#include "grid_fixture.hpp"

namespace tabrin::grid {
namespace {

using testing::centre;
using testing::window_grid;

struct PointerFixture : ::testing::Test {
  GridView grid = window_grid();
  std::vector<GridInput> out;
  bool press(double x, double y, bool extend = false, bool add = false) {
    return grid.handle_pointer(x, y, extend, add, out);
  }
  bool press_cell(std::uint32_t col, std::uint32_t row, bool extend = false, bool add = false) {
    const auto p = centre(grid, col, row);
    return press(p.x, p.y, extend, add);
  }
  bool move_to_cell(std::uint32_t col, std::uint32_t row) {
    const auto p = centre(grid, col, row);
    return grid.handle_pointer_move(p.x, p.y);
  }
};

TEST_F(PointerFixture, OutsideTheGridIsNotHandled) {
  EXPECT_FALSE(press(-1, 10));
  EXPECT_FALSE(press(1280, 10));
  EXPECT_FALSE(grid.handle_pointer_move(10, 10));
}

TEST_F(PointerFixture, ColumnAndRowResizeWithMinimums) {
  // The border between A and B is at x 164 in the header band; 4 units either side grab it.
  for (const double x : {160.0, 164.0, 168.0}) {
    grid.resize_drag.reset();
    ASSERT_TRUE(press(x, 10)) << x;
    ASSERT_TRUE(grid.resize_drag.has_value()) << x;
    EXPECT_EQ(grid.resize_drag->index, 0u);
  }
  grid.finish_drag();
  ASSERT_TRUE(press(164, 10));
  EXPECT_TRUE(grid.handle_pointer_move(214, 10));
  EXPECT_DOUBLE_EQ(grid.column_widths.at(0), 158.0);
  EXPECT_DOUBLE_EQ(grid.column_x[1], 158.0);
  grid.handle_pointer_move(-500, 10);
  EXPECT_DOUBLE_EQ(grid.column_widths.at(0), 40.0);
  grid.finish_drag();
  // Widths are stored unzoomed.
  grid.build_layout(2.0);
  EXPECT_DOUBLE_EQ(grid.column_width(0), 80.0);
  grid.build_layout(1.0);

  // Row 1's bottom border is at y 54 in the row header.
  ASSERT_TRUE(press(20, 57));
  ASSERT_TRUE(grid.resize_drag.has_value());
  EXPECT_EQ(grid.resize_drag->axis, Axis::Vertical);
  grid.handle_pointer_move(20, -100);
  EXPECT_DOUBLE_EQ(grid.row_height(0), 18.0);
  grid.finish_drag();
  EXPECT_FALSE(grid.resize_drag.has_value());
  // Away from a border a header press selects instead (A is now 40 wide: borders at 96 and 204).
  ASSERT_TRUE(press(150, 10));
  EXPECT_FALSE(grid.resize_drag.has_value());
}

TEST_F(PointerFixture, HeaderSelection) {
  ASSERT_TRUE(press(110, 10));  // column A
  EXPECT_EQ(grid.anchor, (model::CellPos{0, 199}));
  EXPECT_EQ(grid.cursor, (model::CellPos{0, 0}));
  EXPECT_TRUE(grid.selecting);
  grid.finish_drag();
  ASSERT_TRUE(press(20, 100));  // row 3
  EXPECT_EQ(grid.anchor, (model::CellPos{47, 2}));
  EXPECT_EQ(grid.cursor, (model::CellPos{0, 2}));
  grid.finish_drag();
  // Shift on a row header keeps the anchor row and moves the cursor's row.
  ASSERT_TRUE(press(20, 150, true));  // row 5
  EXPECT_EQ(grid.anchor, (model::CellPos{47, 2}));
  EXPECT_EQ(grid.cursor, (model::CellPos{0, 4}));
  grid.finish_drag();
  // Control on a column header keeps the old range.
  ASSERT_TRUE(press(220, 10, false, true));  // column B
  ASSERT_EQ(grid.extra_ranges.size(), 1u);
  EXPECT_EQ(grid.extra_ranges[0], (GridRange{47, 2, 0, 4}));
  EXPECT_EQ(grid.anchor, (model::CellPos{1, 199}));
  EXPECT_EQ(grid.cursor, (model::CellPos{1, 0}));
}

TEST_F(PointerFixture, CellSelectionWithShiftControlAndDrag) {
  ASSERT_TRUE(press_cell(1, 1));
  EXPECT_TRUE(move_to_cell(3, 4));
  EXPECT_EQ(grid.selection_label(), "B2:D5");
  grid.finish_drag();
  EXPECT_FALSE(grid.handle_pointer_move(10, 100));  // nothing is being dragged

  ASSERT_TRUE(press_cell(5, 5, true));  // Shift keeps the anchor
  EXPECT_EQ(grid.selection_label(), "B2:F6");
  grid.finish_drag();
  ASSERT_TRUE(press_cell(8, 8, false, true));  // Control keeps B2:F6 as an extra range
  ASSERT_EQ(grid.extra_ranges.size(), 1u);
  EXPECT_EQ(grid.selection_label(), "26 cells");
  grid.finish_drag();
  ASSERT_TRUE(press_cell(2, 2));
  EXPECT_TRUE(grid.extra_ranges.empty());
  EXPECT_EQ(grid.selection_label(), "C3");
}

TEST_F(PointerFixture, ClickCommitsAnOpenEditor) {
  grid.begin_edit("abc");
  ASSERT_TRUE(press_cell(3, 3));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], GridInput::cell("abc", 0, 0));
  EXPECT_FALSE(grid.editor.has_value());
}

TEST_F(PointerFixture, VerticalScrollbarTrackAndThumb) {
  grid.scroll_y = 2000;
  const vorn_ui::Rect thumb = grid.scrollbar_thumb(Axis::Vertical);
  const double track = 756, length = thumb.height(), max = 4444;
  // A press below the thumb centres the thumb on the point.
  const double y = 700;
  ASSERT_TRUE(press(1270, y));
  EXPECT_NEAR(grid.scroll_y, max * ((y - 28) - length * 0.5) / (track - length), 1e-9);
  ASSERT_TRUE(grid.scrollbar_drag.has_value());
  grid.finish_drag();
  // A press above the thumb near the top goes to the start.
  ASSERT_TRUE(press(1270, 30));
  EXPECT_DOUBLE_EQ(grid.scroll_y, 0.0);
  grid.finish_drag();

  // A press on the thumb only starts the drag; moving scrolls in proportion.
  grid.scroll_y = 2000;
  const vorn_ui::Rect on = grid.scrollbar_thumb(Axis::Vertical);
  const double at = (on.top + on.bottom) / 2;
  ASSERT_TRUE(press(1270, at));
  EXPECT_DOUBLE_EQ(grid.scroll_y, 2000.0);
  EXPECT_TRUE(grid.handle_pointer_move(1270, at + 100));
  EXPECT_NEAR(grid.scroll_y, 2000 + max * 100 / (track - length), 1e-9);
  grid.handle_pointer_move(1270, at + 5000);
  EXPECT_DOUBLE_EQ(grid.scroll_y, max);
  grid.finish_drag();
  EXPECT_FALSE(grid.scrollbar_drag.has_value());
}

TEST_F(PointerFixture, FillHandleDrag) {
  grid.select_range(0, 0, 0, 2);  // A1:A3
  const auto handle = grid.fill_handle_rect();
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(*handle, (vorn_ui::Rect{160, 102, 168, 110}));  // centred on A3's bottom-right corner

  ASSERT_TRUE(press(166, 108));
  EXPECT_EQ(grid.fill_drag.state, 1u);
  EXPECT_TRUE(move_to_cell(0, 6));
  grid.finish_drag();
  ASSERT_TRUE(grid.fill_request.has_value());
  EXPECT_EQ(*grid.fill_request, (FillRequest{{0, 0, 0, 2}, {0, 3, 0, 6}}));
  EXPECT_EQ(grid.selection_label(), "A1:A7");

  grid.fill_request.reset();
  grid.select_range(0, 0, 0, 2);
  ASSERT_TRUE(press(164 + 3 + 0.9, 106));  // within 3 of the handle
  move_to_cell(3, 1);
  grid.finish_drag();
  ASSERT_TRUE(grid.fill_request.has_value());
  EXPECT_EQ(grid.fill_request->target, (CellRect{1, 0, 3, 2}));

  // Released inside the source: no request, selection unchanged.
  grid.fill_request.reset();
  grid.select_range(0, 0, 0, 2);
  ASSERT_TRUE(press(164, 106));
  move_to_cell(0, 1);
  grid.finish_drag();
  EXPECT_FALSE(grid.fill_request.has_value());
  EXPECT_EQ(grid.selection_label(), "A1:A3");
  EXPECT_EQ(grid.fill_drag.state, 0u);
}

TEST_F(PointerFixture, FillToFinishesAtOnce) {
  grid.select_range(1, 15, 1, 16);
  grid.fill_to(1, 20);
  ASSERT_TRUE(grid.fill_request.has_value());
  EXPECT_EQ(*grid.fill_request, (FillRequest{{1, 15, 1, 16}, {1, 17, 1, 20}}));
  EXPECT_EQ(grid.selection_label(), "B16:B21");
}

TEST_F(PointerFixture, NoFillHandleWithExtraRangesOrAnEditor) {
  grid.select_range(0, 0, 0, 2);
  grid.add_range(0, 0, 0, 2);
  EXPECT_FALSE(grid.fill_handle_rect().has_value());
  ASSERT_TRUE(press(163, 105));
  EXPECT_EQ(grid.fill_drag.state, 0u);
  EXPECT_EQ(grid.cursor, (model::CellPos{0, 2}));  // the press selected the cell under it

  grid.select_range(0, 0, 0, 2);
  grid.begin_edit("x");
  EXPECT_FALSE(grid.fill_handle_rect().has_value());
  // With Shift the handle is not grabbed either.
  grid.cancel_edit();
  ASSERT_TRUE(press(163, 105, true));
  EXPECT_EQ(grid.fill_drag.state, 0u);
}

TEST_F(PointerFixture, WheelLinesScrollWithinTheContent) {
  grid.scroll_by(0, 48);
  EXPECT_DOUBLE_EQ(grid.scroll_y, 48.0);
  grid.scroll_by(0, -480);
  EXPECT_DOUBLE_EQ(grid.scroll_y, 0.0);
  grid.scroll_by(1e6, 0);
  EXPECT_DOUBLE_EQ(grid.scroll_x, grid.max_scroll_x());
}

}  // namespace
}  // namespace tabrin::grid
