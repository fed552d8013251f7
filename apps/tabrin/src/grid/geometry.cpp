// Column and row sizes, their cached edges, the screen rectangles of headers and cells, hit
// testing, visible spans, zoom and scroll offsets.
#include <algorithm>
#include <cmath>

#include "grid/grid_view.hpp"

namespace tabrin::grid {

namespace {

// Unzoomed; it is multiplied by zoom for columns with neither a stored width nor an auto width.
constexpr double kDefaultColumnWidth = 108.0;
// This is subtracted from the right and bottom of the body and is not scaled by zoom or metrics.
constexpr double kScrollbarSize = 16.0;
// Zooms closer than this are the same zoom.
constexpr double kZoomEpsilon = 2.220446049250313e-16;

// Index of the last edge at or before `x` (0 when x lies before the first edge).
std::size_t last_edge_at_or_before(const std::vector<double>& edges, double x) {
  // upper_bound finds the first edge greater than x; with edges {0, 100, 200}, x = 150 and x = 100
  // both give 1.
  const auto it = std::upper_bound(edges.begin(), edges.end(), x);
  return it == edges.begin() ? 0 : static_cast<std::size_t>(it - edges.begin()) - 1;
}

// The items whose span [edge i, edge i+1) meets [from, to), at most `count` of them.
std::vector<std::uint32_t> visible_span(const std::vector<double>& edges, std::uint32_t count, double from,
                                        double to) {
  std::vector<std::uint32_t> out;
  if (edges.empty() || count == 0) return out;
  // With edges {0, 100, 200, 300}, count 3, from 50 and to 150, first is 0 and lower_bound gives
  // 2, so items 0 and 1; an item starting exactly at `to` is left out.
  const std::size_t first = last_edge_at_or_before(edges, from);
  std::size_t end =
      static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), to) - edges.begin());
  // There is one more edge than there are items, and a `to` past the last edge would otherwise
  // give an index equal to count.
  end = std::min<std::size_t>(end, count);
  if (end <= first) return out;
  out.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

// Index of the span [edge i, edge i+1) holding x, when x lies inside the laid-out items.
std::optional<std::uint32_t> span_at(const std::vector<double>& edges, double x) {
  // The tests are written negated so that a NaN x fails them and gives nothing.
  if (edges.size() < 2 || !(x >= edges.front()) || !(x < edges.back())) return std::nullopt;
  return static_cast<std::uint32_t>(last_edge_at_or_before(edges, x));
}

}  // namespace

// The corners are ordered whatever the drag direction: anchor (5, 2) with cursor (1, 7) gives
// columns 1 to 5 and rows 2 to 7.
CellRect GridRange::normalised() const {
  return CellRect{std::min(anchor_col, cursor_col), std::min(anchor_row, cursor_row),
                  std::max(anchor_col, cursor_col), std::max(anchor_row, cursor_row)};
}

GridView::GridView() {
  // Builds the edges for the starting extent so that hit testing and drawing work before any sheet
  // is installed.
  relayout();
}

// Grows the extent to reach a few columns and rows past every cell `each` hands to its callback
// (saturating at the sheet's edge), laying the grid out again when it grew.
template <class Each>
void GridView::reach_cells(Each each) {
  // The extent only grows, never shrinks. For example, a cell at column 10 and row 20 with smaller
  // extents gives 14 columns and 28 rows.
  std::uint32_t cols = extent_columns;
  std::uint32_t rows = extent_rows;
  each([&](model::CellPos pos) {
    // Positions outside the grid are skipped before the additions, which keeps the sums within
    // range.
    if (!cell_in_grid(pos.col, pos.row)) return;
    cols = std::max(cols, std::min(pos.col + 4, kMaxColumns));
    rows = std::max(rows, std::min(pos.row + 8, kMaxRows));
  });
  if (cols != extent_columns || rows != extent_rows) {
    extent_columns = cols;
    extent_rows = rows;
    relayout();
  }
}

void GridView::install_sheet(CellInputs new_inputs, CellFormats new_formats, CellValues new_values) {
  inputs = std::move(new_inputs);
  formats = std::move(new_formats);
  values = std::move(new_values);
  ++cells_installed;
  reach_cells([&](auto&& cover) {
    for (const auto& [pos, raw] : inputs) cover(pos);
  });
  // The whole layout is marked stale, because every cell may have changed.
  layout_dirty = true;
  dirty = true;
}

void GridView::update_cells(CellInputs new_inputs, CellFormats new_formats, CellValues new_values,
                            std::span<const model::CellPos> changed) {
  inputs = std::move(new_inputs);
  formats = std::move(new_formats);
  values = std::move(new_values);
  ++cells_installed;
  reach_cells([&](auto&& cover) {
    // Only changed positions that still hold an input grow the extent; cleared cells do not.
    for (const auto pos : changed)
      if (inputs.contains(pos)) cover(pos);
  });
  // Changed cells are queued for measuring only while no whole-layout pass is pending.
  if (!layout_dirty) cells_to_measure.insert(cells_to_measure.end(), changed.begin(), changed.end());
  dirty = true;
}

void GridView::build_layout(double zoom_request) {
  // A non-finite request becomes 1.0, and others are limited to 0.5 through 4, so a request of 10
  // gives 4.
  const double z = std::isfinite(zoom_request) ? std::clamp(zoom_request, 0.5, 4.0) : 1.0;
  // An unchanged zoom returns early, skipping the relayout and the dirty flags.
  if (std::abs(z - zoom) <= kZoomEpsilon) return;
  zoom = z;
  layout_dirty = true;
  dirty = true;
  relayout();
  // Zooming out can shrink the content, so the offsets are only capped from above here.
  scroll_x = std::min(scroll_x, max_scroll_x());
  scroll_y = std::min(scroll_y, max_scroll_y());
}

void GridView::set_metrics(const GridMetrics& new_metrics) {
  if (new_metrics == metrics) return;
  metrics = new_metrics;
  // The relayout must come first, because clamp_scroll reads the maximum offsets from the new
  // edges.
  relayout();
  clamp_scroll();
  layout_dirty = true;
  dirty = true;
}

// column_x holds extent + 1 prefix sums, with edge i at the left of column i and the last edge at
// the total width. For example, three default columns at zoom 1 give {0, 108, 216, 324}.
void GridView::relayout() {
  column_x.clear();
  column_x.reserve(std::size_t{extent_columns} + 1);
  column_x.push_back(0.0);
  for (std::uint32_t c = 0; c < extent_columns; ++c) column_x.push_back(column_x.back() + column_width(c));
  row_y.clear();
  row_y.reserve(std::size_t{extent_rows} + 1);
  row_y.push_back(0.0);
  const double fallback = default_row_height();
  // With no stored heights every row takes the fallback, so the per-row map lookups are skipped
  // with the same result.
  if (row_heights.empty()) {
    for (std::uint32_t r = 0; r < extent_rows; ++r) row_y.push_back(row_y.back() + fallback);
  } else {
    for (std::uint32_t r = 0; r < extent_rows; ++r) row_y.push_back(row_y.back() + row_height(r));
  }
}

double GridView::column_width(std::uint32_t col) const {
  // Stored widths are unzoomed and scaled by zoom, while auto widths are used as they are.
  if (const auto it = column_widths.find(col); it != column_widths.end()) return it->second * zoom;
  if (const auto it = auto_widths.find(col); it != auto_widths.end()) return it->second;
  return kDefaultColumnWidth * zoom;
}

double GridView::default_row_height() const {
  // The default height comes from the font metrics and scale, not from zoom, and is at least 26
  // times the scale.
  return std::max(metrics.line_height + metrics.cell_padding, 26.0 * metrics.scale);
}

double GridView::row_height(std::uint32_t row) const {
  if (const auto it = row_heights.find(row); it != row_heights.end()) return it->second * zoom;
  return default_row_height();
}

double GridView::column_left(std::uint32_t col) const {
  // Columns past the extent are extrapolated at the default width. For example, with an extent of
  // 10, column 12 lies two default widths past the last edge.
  if (col < column_x.size()) return column_x[col];
  const double last = column_x.empty() ? 0.0 : column_x.back();
  const double beyond = col > extent_columns ? static_cast<double>(col - extent_columns) : 0.0;
  return last + beyond * kDefaultColumnWidth * zoom;
}

double GridView::row_top(std::uint32_t row) const {
  if (row < row_y.size()) return row_y[row];
  const double last = row_y.empty() ? 0.0 : row_y.back();
  const double beyond = row > extent_rows ? static_cast<double>(row - extent_rows) : 0.0;
  return last + beyond * default_row_height();
}

double GridView::row_header_width() const {
  // bounds.left is included, so this is the x coordinate of the header's right edge rather than a
  // width; column_header_height likewise gives a y coordinate.
  return bounds.left +
         std::max(2.0 * metrics.cell_padding + metrics.header_digits_width, 56.0 * metrics.scale);
}

double GridView::column_header_height() const {
  return bounds.top + std::max(metrics.header_line_height + metrics.header_padding, 28.0 * metrics.scale);
}

vorn_ui::Rect GridView::body_rect() const {
  return vorn_ui::Rect{row_header_width(), column_header_height(), bounds.right - kScrollbarSize,
                       bounds.bottom - kScrollbarSize};
}

bool GridView::has_cell_area() const {
  // The bounds offsets are taken back out so that widths and heights are compared with widths and
  // heights.
  return bounds.width() > row_header_width() - bounds.left &&
         bounds.height() > column_header_height() - bounds.top;
}

vorn_ui::Rect GridView::cell_rect(std::uint32_t col, std::uint32_t row) const {
  // Header edge plus content position minus scroll gives the cell's screen position.
  const double left = row_header_width() + column_left(col) - scroll_x;
  const double top = column_header_height() + row_top(row) - scroll_y;
  return vorn_ui::Rect{left, top, left + column_width(col), top + row_height(row)};
}

std::optional<model::CellPos> GridView::cell_at_point(double x, double y) const {
  const vorn_ui::Rect body = body_rect();
  // Points on the headers or scrollbars give nothing.
  if (!body.contains(vorn_ui::Point{x, y})) return std::nullopt;
  // The point is converted from screen to content coordinates before the edge search.
  const auto col = span_at(column_x, x - body.left + scroll_x);
  const auto row = span_at(row_y, y - body.top + scroll_y);
  if (!col || !row || *col >= extent_columns || *row >= extent_rows) return std::nullopt;
  return model::CellPos{*col, *row};
}

std::vector<std::uint32_t> GridView::visible_columns() const {
  return visible_span(column_x, extent_columns, scroll_x, scroll_x + body_rect().width());
}

std::vector<std::uint32_t> GridView::visible_rows() const {
  return visible_span(row_y, extent_rows, scroll_y, scroll_y + body_rect().height());
}

double GridView::max_scroll_x() const {
  // For example, content of 1000 in a 400-wide body gives 600; content that fits gives 0.
  const double content = column_x.empty() ? 0.0 : column_x.back();
  return std::max(0.0, content - body_rect().width());
}

double GridView::max_scroll_y() const {
  const double content = row_y.empty() ? 0.0 : row_y.back();
  return std::max(0.0, content - body_rect().height());
}

void GridView::clamp_scroll() {
  // With no room for cells the offsets are left untouched, since the body size would give
  // meaningless limits.
  if (!has_cell_area()) return;
  // An offset that is not a number (a bad wheel delta) goes back to the start.
  if (!std::isfinite(scroll_x)) scroll_x = 0;
  if (!std::isfinite(scroll_y)) scroll_y = 0;
  scroll_x = std::clamp(scroll_x, 0.0, max_scroll_x());
  scroll_y = std::clamp(scroll_y, 0.0, max_scroll_y());
}

void GridView::scroll_into_view() {
  if (!has_cell_area()) return;
  const vorn_ui::Rect body = body_rect();
  const double left = column_left(cursor.col);
  const double width = column_width(cursor.col);
  // The view scrolls by the least amount: a cell left of the view is aligned to the left edge, and
  // one past the right edge to the right edge. For example, with a body width of 400, scroll 0,
  // and a cell at 500 with width 108, scroll becomes 208.
  if (left < scroll_x) {
    scroll_x = left;
  } else if (left + width - scroll_x > body.width()) {
    scroll_x = left + width - body.width();
  }
  const double top = row_top(cursor.row);
  const double height = row_height(cursor.row);
  if (top < scroll_y) {
    scroll_y = top;
  } else if (top + height - scroll_y > body.height()) {
    scroll_y = top + height - body.height();
  }
  clamp_scroll();
}

void GridView::scroll_by(double dx, double dy) {
  scroll_x += dx;
  scroll_y += dy;
  // Deltas are added first and then clamped, so a large wheel delta stops at the content's end.
  clamp_scroll();
  dirty = true;
}

// Centers a window of `size` indices on the cursor within [0, count). With count 100 and size 10,
// cursor 50 gives [45, 55) and cursor 98 gives [90, 100); a size above count becomes count.
IndexWindow visible_window(std::uint32_t cursor, std::uint32_t count, std::uint32_t size) {
  if (count == 0) return {};
  size = std::min(size, count);
  cursor = std::min(cursor, count - 1);
  std::uint32_t start = cursor >= size / 2 ? cursor - size / 2 : 0;
  start = std::min(start, count - size);
  return IndexWindow{start, start + size};
}

std::optional<CellRect> fill_target(const CellRect& source, std::uint32_t col, std::uint32_t row) {
  // A target inside the source's columns and rows up to its bottom-right corner fills nothing.
  if (row <= source.r1 && col <= source.c1) return std::nullopt;
  // Signed 64-bit differences may be negative without wrapping.
  const std::int64_t dr = std::int64_t{row} - source.r1;
  const std::int64_t dc = std::int64_t{col} - source.c1;
  // The fill goes down when the target is below the source and at least as far down as it is
  // right, and goes right otherwise. For source columns 0 to 1 and rows 0 to 2, target (3, 6)
  // fills rows 3 to 6, and target (5, 3) fills columns 2 to 5.
  if (dr > 0 && dr >= dc) return CellRect{source.c0, source.r1 + 1, source.c1, row};
  return CellRect{source.c1 + 1, source.r0, col, source.r1};
}

}  // namespace tabrin::grid
