// Geometry of the grid view: sizes, extent, hit testing, visible spans, zoom, scrolling,
// scrollbar thumbs, the fill target and the visible window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grid_fixture.hpp"

namespace tabrin::grid {
namespace {

using testing::install;
using testing::text_cell;
using testing::window_grid;

TEST(GeometryTest, DefaultSizes) {
  GridView grid = window_grid();
  EXPECT_EQ(grid.extent_columns, 48u);
  EXPECT_EQ(grid.extent_rows, 200u);
  EXPECT_EQ(grid.column_x.size(), 49u);
  EXPECT_EQ(grid.row_y.size(), 201u);
  EXPECT_DOUBLE_EQ(grid.row_height(5), 26.0);
  EXPECT_DOUBLE_EQ(grid.column_width(5), 108.0);
  EXPECT_DOUBLE_EQ(grid.row_header_width(), 56.0);
  EXPECT_DOUBLE_EQ(grid.column_header_height(), 28.0);
  EXPECT_EQ(grid.body_rect(), (vorn_ui::Rect{56, 28, 1264, 784}));
  EXPECT_EQ(grid.cell_rect(1, 2), (vorn_ui::Rect{164, 80, 272, 106}));
  // Beyond the laid-out columns and rows the default sizes continue.
  EXPECT_DOUBLE_EQ(grid.column_left(50), 50 * 108.0);
  EXPECT_DOUBLE_EQ(grid.row_top(210), 210 * 26.0);
  grid.bounds = vorn_ui::Rect{0, 0, 56, 28};
  EXPECT_FALSE(grid.has_cell_area());
}

TEST(GeometryTest, ExtentGrowsWithInputsAndSelection) {
  GridView grid = window_grid();
  install(grid, {text_cell(47, 199, "x")});  // AV200
  EXPECT_EQ(grid.extent_columns, 51u);
  EXPECT_EQ(grid.extent_rows, 207u);
  EXPECT_EQ(grid.column_x.size(), 52u);
  EXPECT_EQ(grid.row_y.size(), 208u);
  ASSERT_TRUE(grid.select_cell(51, 0));  // AZ1
  EXPECT_EQ(grid.extent_columns, 55u);
  // The extent never shrinks.
  install(grid, {});
  EXPECT_EQ(grid.extent_columns, 55u);
  EXPECT_EQ(grid.extent_rows, 207u);
}

TEST(GeometryTest, ExtentSaturatesAtTheSheetEdge) {
  GridView grid = window_grid();
  ASSERT_TRUE(grid.select_cell(16383, 1048575));
  EXPECT_EQ(grid.extent_columns, kMaxColumns);
  EXPECT_EQ(grid.extent_rows, kMaxRows);
  EXPECT_EQ(grid.row_y.size(), std::size_t{kMaxRows} + 1);

  // A cell past XFD1048576 is refused and changes nothing.
  GridView other = window_grid();
  EXPECT_FALSE(other.select_cell(16384, 0));
  EXPECT_FALSE(other.select_cell(0, 1048576));
  EXPECT_FALSE(other.select_range(0, 0, std::numeric_limits<std::uint32_t>::max(), 3));
  EXPECT_FALSE(other.add_range(0, 0, 3, 1048576));
  other.fill_to(0, 1048576);
  EXPECT_FALSE(other.fill_request.has_value());
  other.begin_edit("=");
  other.point_at(16384, 0);
  EXPECT_EQ(other.editor->text, "=");
  other.cancel_edit();
  EXPECT_EQ(other.extent_columns, 48u);
  EXPECT_EQ(other.cursor, (model::CellPos{0, 0}));
  EXPECT_TRUE(other.extra_ranges.empty());

  // An input key past the grid never widens the extent beyond it.
  install(other, {text_cell(16384, 5, "x"), text_cell(16383, 1048575, "y")});
  EXPECT_EQ(other.extent_columns, kMaxColumns);
  EXPECT_EQ(other.extent_rows, kMaxRows);
}

TEST(GeometryTest, CellAtPointUsesHalfOpenSpans) {
  GridView grid = window_grid();
  struct Case {
    double x, y;
    std::optional<model::CellPos> cell;
  };
  const Case cases[] = {
      {56, 28, model::CellPos{0, 0}},           // top-left corner of A1
      {163.999, 53.999, model::CellPos{0, 0}},  // just inside A1
      {164, 28, model::CellPos{1, 0}},          // A1's right edge belongs to B1
      {164, 54, model::CellPos{1, 1}},
      {55.99, 40, std::nullopt},   // row header
      {100, 27.99, std::nullopt},  // column header
      {1264, 100, std::nullopt},   // vertical scrollbar strip
      {100, 784, std::nullopt},    // horizontal scrollbar strip
      {1263.99, 783.99, model::CellPos{11, 29}},
  };
  for (const auto& c : cases) EXPECT_EQ(grid.cell_at_point(c.x, c.y), c.cell) << c.x << "," << c.y;
  // Past the laid-out rows there is no cell even inside the cell area.
  grid.bounds = vorn_ui::Rect{0, 0, 1280, 8000};
  EXPECT_EQ(grid.cell_at_point(100, 28 + 200 * 26 + 1), std::nullopt);
  EXPECT_EQ(grid.cell_at_point(100, 28 + 200 * 26 - 1), (model::CellPos{0, 199}));
}

TEST(GeometryTest, VisibleSpansByBisection) {
  GridView grid = window_grid();
  struct Case {
    double scroll;
    std::uint32_t first, last;
  };
  // The cell area is 1208 wide and 756 high.
  const Case columns[] = {{0, 0, 11}, {100, 0, 12}, {108, 1, 12}, {3976, 36, 47}};
  for (const auto& c : columns) {
    grid.scroll_x = c.scroll;
    const auto v = grid.visible_columns();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), c.first) << c.scroll;
    EXPECT_EQ(v.back(), c.last) << c.scroll;
    EXPECT_EQ(v.size(), c.last - c.first + 1);
  }
  const Case rows[] = {{0, 0, 29}, {13, 0, 29}, {26, 1, 30}, {4444, 170, 199}};
  for (const auto& c : rows) {
    grid.scroll_y = c.scroll;
    const auto v = grid.visible_rows();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), c.first) << c.scroll;
    EXPECT_EQ(v.back(), c.last) << c.scroll;
  }
}

TEST(GeometryTest, ZoomIsClampedAndRelayouts) {
  struct Case {
    double request, zoom;
  };
  const Case cases[] = {{10, 4.0}, {0.1, 0.5}, {std::nan(""), 1.0}, {INFINITY, 1.0}, {2.0, 2.0}, {0.5, 0.5}};
  for (const auto& c : cases) {
    GridView grid = window_grid();
    grid.build_layout(c.request);
    EXPECT_DOUBLE_EQ(grid.zoom, c.zoom) << c.request;
    EXPECT_DOUBLE_EQ(grid.column_x[1], 108.0 * c.zoom);
  }
  // Zooming out lowers the scroll offsets to the new maximum.
  GridView grid = window_grid();
  grid.scroll_x = grid.max_scroll_x();
  grid.layout_dirty = false;
  grid.build_layout(0.5);
  EXPECT_TRUE(grid.layout_dirty);
  EXPECT_DOUBLE_EQ(grid.scroll_x, 48 * 54.0 - 1208);
}

TEST(GeometryTest, ScrollingStopsAtTheExtent) {
  GridView grid = window_grid();
  EXPECT_DOUBLE_EQ(grid.max_scroll_x(), 48 * 108.0 - 1208);
  EXPECT_DOUBLE_EQ(grid.max_scroll_y(), 200 * 26.0 - 756);
  grid.scroll_by(1e9, 1e9);
  EXPECT_DOUBLE_EQ(grid.scroll_x, grid.max_scroll_x());
  EXPECT_DOUBLE_EQ(grid.scroll_y, grid.max_scroll_y());
  grid.scroll_by(-1e12, -48);
  EXPECT_DOUBLE_EQ(grid.scroll_x, 0.0);
  EXPECT_DOUBLE_EQ(grid.scroll_y, grid.max_scroll_y() - 48);
  grid.scroll_by(std::nan(""), 0);
  EXPECT_DOUBLE_EQ(grid.scroll_x, 0.0);
  // A grid whose content fits never scrolls.
  grid.bounds = vorn_ui::Rect{0, 0, 6000, 6000};
  grid.scroll_by(500, 500);
  EXPECT_DOUBLE_EQ(grid.scroll_x, 0.0);
  EXPECT_DOUBLE_EQ(grid.scroll_y, 0.0);
}

TEST(GeometryTest, ScrollIntoViewBringsTheCursorIn) {
  GridView grid = window_grid();
  grid.set_cursor(20, 0, false);  // U1: left edge 2160, right edge 2268
  EXPECT_DOUBLE_EQ(grid.scroll_x, 2268 - 1208);
  grid.set_cursor(-15, 40, false);  // F41: left edge 540, row top 1040
  EXPECT_DOUBLE_EQ(grid.scroll_x, 540);
  EXPECT_DOUBLE_EQ(grid.scroll_y, 41 * 26.0 - 756);
}

TEST(GeometryTest, ScrollbarThumbLengthAndPosition) {
  GridView grid = window_grid();
  const double horizontal_length = 1208.0 * 1208.0 / 5184.0;
  auto h = grid.scrollbar_thumb(Axis::Horizontal);
  EXPECT_EQ(grid.horizontal_track(), (vorn_ui::Rect{56, 784, 1264, 800}));
  EXPECT_NEAR(h.left, 56, 1e-9);
  EXPECT_NEAR(h.width(), horizontal_length, 1e-9);
  EXPECT_DOUBLE_EQ(h.top, 786);
  EXPECT_DOUBLE_EQ(h.bottom, 798);
  grid.scroll_x = grid.max_scroll_x();
  h = grid.scrollbar_thumb(Axis::Horizontal);
  EXPECT_NEAR(h.right, 1264, 1e-9);
  grid.scroll_x = grid.max_scroll_x() / 2;
  h = grid.scrollbar_thumb(Axis::Horizontal);
  EXPECT_NEAR(h.left, 56 + (1208 - horizontal_length) / 2, 1e-9);

  EXPECT_EQ(grid.vertical_track(), (vorn_ui::Rect{1264, 28, 1280, 784}));
  auto v = grid.scrollbar_thumb(Axis::Vertical);
  EXPECT_NEAR(v.height(), 756.0 * 756.0 / 5200.0, 1e-9);
  EXPECT_DOUBLE_EQ(v.left, 1266);
  EXPECT_DOUBLE_EQ(v.right, 1278);

  // A very long sheet keeps the thumb at 28 × zoom.
  ASSERT_TRUE(grid.select_cell(0, 1048575));
  EXPECT_NEAR(grid.scrollbar_thumb(Axis::Vertical).height(), 28.0, 1e-9);
  grid.build_layout(2.0);
  EXPECT_NEAR(grid.scrollbar_thumb(Axis::Vertical).height(), 56.0, 1e-9);

  // Content that fits fills the track.
  GridView small = window_grid();
  small.bounds = vorn_ui::Rect{0, 0, 6000, 6000};
  EXPECT_DOUBLE_EQ(small.scrollbar_thumb(Axis::Horizontal).width(), small.horizontal_track().width());
}

TEST(GeometryTest, FillTargetDownOrRight) {
  struct Case {
    CellRect source;
    std::uint32_t col, row;
    std::optional<CellRect> target;
  };
  const CellRect a1_a3{0, 0, 0, 2};
  const Case cases[] = {
      {a1_a3, 0, 6, CellRect{0, 3, 0, 6}},  // A7: down
      {a1_a3, 3, 1, CellRect{1, 0, 3, 2}},  // D2: right over the source's rows
      {a1_a3, 0, 1, std::nullopt},          // inside the source
      {a1_a3, 0, 2, std::nullopt},
      {a1_a3, 2, 2, CellRect{1, 0, 2, 2}},                 // beside the last row: right
      {CellRect{0, 0, 0, 0}, 2, 2, CellRect{0, 1, 0, 2}},  // a tie fills down
      {CellRect{0, 0, 0, 0}, 3, 1, CellRect{1, 0, 3, 0}},  // further right than down
      {CellRect{1, 1, 1, 1}, 0, 5, CellRect{1, 2, 1, 5}},  // below and left: down over B
  };
  for (const auto& c : cases)
    EXPECT_EQ(fill_target(c.source, c.col, c.row), c.target) << c.col << "," << c.row;
}

TEST(GeometryTest, VisibleWindow) {
  struct Case {
    std::uint32_t cursor, count, size;
    IndexWindow window;
  };
  const Case cases[] = {
      {10, 100, 8, {6, 14}}, {99, 100, 8, {92, 100}},  {3, 5, 8, {0, 5}},
      {0, 0, 8, {0, 0}},     {500, 100, 8, {92, 100}}, {1, 100, 8, {0, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_window(c.cursor, c.count, c.size), c.window) << c.cursor;
}

}  // namespace
}  // namespace tabrin::grid
