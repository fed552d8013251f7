// Pointer presses, moves and releases: scrollbars, column and row resizing, the fill handle,
// header and cell selection, and pointing at cells while a formula is edited.
#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "grid/grid_view.hpp"

namespace tabrin::grid {

namespace {

// Distance from a border within which a press grabs it, per unit of zoom.
constexpr double kBorderGrab = 4.0;
// Least column width a resize drag allows, before scaling by zoom; kMinRowHeight does the same for
// rows.
constexpr double kMinColumnWidth = 40.0;
constexpr double kMinRowHeight = 18.0;
// Shortest thumb per unit of zoom, so the thumb of a very long sheet stays large enough to grab.
constexpr double kMinThumb = 28.0;
// Extra room around the fill handle that still grabs it.
constexpr double kHandleSlop = 3.0;
// A reference is pointed at only right after one of these (or while one is being pointed at).
constexpr std::string_view kOperatorChars = "%&(*+,-/:<=>^";

struct Thumb {
  double track_start = 0;  // the track's start along the axis
  double track = 0;        // T
  double length = 0;       // L
  double max_scroll = 0;   // M
  double position = 0;     // P, from the track's start
};

// Thumb length is the visible share of the track, kept between the zoomed minimum and the whole
// track; position maps the offset linearly onto T − L. Example: track 200, visible 400, content
// 4000, zoom 1: 20 is raised to 28, M is 3600, and offset 1800 puts the thumb at 86.
Thumb thumb_geometry(const GridView& g, Axis axis) {
  const vorn_ui::Rect body = g.body_rect();
  const vorn_ui::Rect track = axis == Axis::Horizontal ? g.horizontal_track() : g.vertical_track();
  const std::vector<double>& edges = axis == Axis::Horizontal ? g.column_x : g.row_y;
  Thumb t;
  t.track_start = axis == Axis::Horizontal ? track.left : track.top;
  t.track = axis == Axis::Horizontal ? track.width() : track.height();
  // The last edge is the content's total length; with no edges the thumb fills the track.
  const double content = edges.empty() ? 0.0 : edges.back();
  const double visible = axis == Axis::Horizontal ? body.width() : body.height();
  const double offset = axis == Axis::Horizontal ? g.scroll_x : g.scroll_y;
  t.length = content <= visible
                 ? t.track
                 : std::min(t.track, std::max(visible * t.track / content, kMinThumb * g.zoom));
  t.max_scroll = std::max(content - visible, 0.0);
  t.position = t.max_scroll > 0 ? (t.track - t.length) * offset / t.max_scroll : 0.0;
  return t;
}

// The index of the first border (right or bottom edge) within `tolerance` of `at`, given the
// screen position `origin` of the first item's leading edge.
std::optional<std::uint32_t> border_near(const std::vector<double>& edges, double origin, double at,
                                         double tolerance) {
  // edges[0] is the first item's leading edge, so borders start at index 1; edges must be
  // ascending for lower_bound.
  if (edges.size() < 2) return std::nullopt;
  // Example: edges {0, 50, 100}, origin 30, at 82, tolerance 4: the search for 48 finds 50, whose
  // screen position 80 is within 86, so item 0's border is returned.
  const auto it = std::lower_bound(edges.begin() + 1, edges.end(), at - tolerance - origin);
  if (it == edges.end() || origin + *it > at + tolerance) return std::nullopt;
  return static_cast<std::uint32_t>(it - edges.begin() - 1);
}

}  // namespace

vorn_ui::Rect GridView::horizontal_track() const {
  const vorn_ui::Rect body = body_rect();
  return vorn_ui::Rect{body.left, body.bottom, body.right, bounds.bottom};
}

vorn_ui::Rect GridView::vertical_track() const {
  const vorn_ui::Rect body = body_rect();
  return vorn_ui::Rect{body.right, body.top, bounds.right, body.bottom};
}

vorn_ui::Rect GridView::scrollbar_thumb(Axis axis) const {
  const Thumb t = thumb_geometry(*this, axis);
  if (axis == Axis::Horizontal) {
    const vorn_ui::Rect track = horizontal_track();
    return vorn_ui::Rect{track.left + t.position, track.top + 2, track.left + t.position + t.length,
                         track.bottom - 2};
  }
  const vorn_ui::Rect track = vertical_track();
  return vorn_ui::Rect{track.left + 2, track.top + t.position, track.right - 2,
                       track.top + t.position + t.length};
}

// An 8 × zoom square on the primary range's bottom-right corner. It is absent while an editor is
// open, while extra ranges exist, or once the corner is scrolled more than a handle's size outside
// the body.
std::optional<vorn_ui::Rect> GridView::fill_handle_rect() const {
  if (editor || !extra_ranges.empty()) return std::nullopt;
  const double s = 8.0 * zoom;
  const vorn_ui::Rect corner = cell_rect(std::max(anchor.col, cursor.col), std::max(anchor.row, cursor.row));
  const vorn_ui::Rect body = body_rect();
  const double kx = corner.right;
  const double ky = corner.bottom;
  if (kx < body.left - s || kx > body.right + s || ky < body.top - s || ky > body.bottom + s)
    return std::nullopt;
  return vorn_ui::Rect{kx - s / 2, ky - s / 2, kx + s / 2, ky + s / 2};
}

// Hit tests run in order, and the first hit starts its drag for handle_pointer_move: scrollbars,
// pointing at a cell in a formula, header borders, the fill handle, header selection, then cells.
// `add` keeps the old primary range as an extra range; `extend` keeps the anchor.
bool GridView::handle_pointer(double x, double y, bool extend, bool add, std::vector<GridInput>& out) {
  pointer = vorn_ui::Point{x, y};
  const vorn_ui::Point p{x, y};
  if (!bounds.contains(p)) return false;

  for (const Axis axis : {Axis::Horizontal, Axis::Vertical}) {
    const vorn_ui::Rect track = axis == Axis::Horizontal ? horizontal_track() : vertical_track();
    if (!track.contains(p)) continue;
    const Thumb t = thumb_geometry(*this, axis);
    const double coord = axis == Axis::Horizontal ? x : y;
    double& offset = axis == Axis::Horizontal ? scroll_x : scroll_y;
    const double start = t.track_start + t.position;
    // A press off the thumb centres the thumb on it. Example: track from 0, T 200, L 28, M 3600,
    // press at 114: 3600 × 100 / 172 ≈ 2093. The max with 1 avoids dividing by zero when the thumb
    // fills the track.
    if (coord < start || coord > start + t.length) {
      const double jump =
          t.max_scroll * ((coord - t.track_start) - t.length * 0.5) / std::max(t.track - t.length, 1.0);
      offset = std::clamp(jump, 0.0, t.max_scroll);
    }
    // Later moves scroll relative to this coordinate and offset.
    scrollbar_drag = ScrollbarDrag{coord, offset, axis};
    dirty = true;
    return true;
  }

  if (editing_formula()) {
    const std::string& text = editor->text;
    const std::size_t caret = std::min(editor->core.caret, text.size());
    const bool after_operator = caret > 0 && kOperatorChars.find(text[caret - 1]) != std::string_view::npos;
    // References are inserted only after an operator or once pointing has begun; a press on the
    // edited cell itself falls through to selection.
    if (point_start || after_operator) {
      const auto cell = cell_at_point(x, y);
      if (cell && !(cell->col == editor->col && cell->row == editor->row)) {
        insert_reference(cell->col, cell->row);
        return true;
      }
    }
  }

  const double header_right = row_header_width();
  const double header_bottom = column_header_height();
  const bool in_column_header = y >= bounds.top && y < header_bottom && x >= header_right;
  const bool in_row_header = x >= bounds.left && x < header_right && y >= header_bottom;

  if (in_column_header) {
    // header_right − scroll_x is column 0's leading edge on screen.
    if (const auto col = border_near(column_x, header_right - scroll_x, x, kBorderGrab * zoom)) {
      resize_drag = ResizeDrag{Axis::Horizontal, *col, x, column_width(*col)};
      return true;
    }
  }
  if (in_row_header) {
    if (const auto row = border_near(row_y, header_bottom - scroll_y, y, kBorderGrab * zoom)) {
      resize_drag = ResizeDrag{Axis::Vertical, *row, y, row_height(*row)};
      return true;
    }
  }

  // Only a plain press grabs the fill handle; the fill target starts at the source's bottom-right
  // cell.
  if (!extend && !add) {
    if (const auto handle = fill_handle_rect(); handle && handle->inset(-kHandleSlop).contains(p)) {
      commit_edit(out);
      const CellRect source = GridRange{anchor.col, anchor.row, cursor.col, cursor.row}.normalised();
      fill_drag = FillDrag{1, source, source.c1, source.r1};
      dirty = true;
      return true;
    }
  }

  // Taken before anchor and cursor change, so an adding press keeps the range as it was.
  const GridRange primary{anchor.col, anchor.row, cursor.col, cursor.row};
  if (in_column_header) {
    if (const auto cell = cell_at_point(x, header_bottom + 1)) {
      commit_edit(out);
      if (add) {
        extra_ranges.push_back(primary);
        anchor.col = cell->col;
      } else if (!extend) {
        extra_ranges.clear();
        anchor.col = cell->col;
      }
      // Selects from the last laid-out row to row 0, which is the whole column; extending keeps
      // the anchor's column. With no rows laid out, max(…, 1) − 1 gives 0.
      anchor.row = std::max(extent_rows, 1u) - 1;
      cursor = model::CellPos{cell->col, 0};
      selecting = true;
      dirty = true;
      return true;
    }
  }
  if (in_row_header) {
    if (const auto cell = cell_at_point(header_right + 1, y)) {
      commit_edit(out);
      const std::uint32_t last_col = std::max(extent_columns, 1u) - 1;
      if (add) {
        extra_ranges.push_back(primary);
      } else if (extend) {
        anchor.col = last_col;
      } else {
        extra_ranges.clear();
      }
      if (!extend || add) anchor = model::CellPos{last_col, cell->row};
      cursor = model::CellPos{0, cell->row};
      selecting = true;
      dirty = true;
      return true;
    }
  }
  if (const auto cell = cell_at_point(x, y)) {
    commit_edit(out);
    if (add) {
      extra_ranges.push_back(primary);
      anchor = *cell;
    } else if (!extend) {
      extra_ranges.clear();
      anchor = *cell;
    }
    cursor = *cell;
    selecting = true;
    dirty = true;
    return true;
  }
  return false;
}

// Drags are checked in order: scrollbar, fill, pointing, resize, selection. An active drag returns
// true even when the move changes nothing.
bool GridView::handle_pointer_move(double x, double y) {
  pointer = vorn_ui::Point{x, y};
  if (scrollbar_drag) {
    const Thumb t = thumb_geometry(*this, scrollbar_drag->axis);
    const double coord = scrollbar_drag->axis == Axis::Horizontal ? x : y;
    double& offset = scrollbar_drag->axis == Axis::Horizontal ? scroll_x : scroll_y;
    // Dragging the thumb across all of T − L scrolls through all of M; with T 200, L 28 and M
    // 3600, a 43-unit move scrolls 900.
    offset = t.max_scroll * (coord - scrollbar_drag->start) / std::max(t.track - t.length, 1.0) +
             scrollbar_drag->start_offset;
    clamp_scroll();
    dirty = true;
    return true;
  }
  if (fill_drag.state == 1) {
    if (const auto cell = cell_at_point(x, y);
        cell && (cell->col != fill_drag.col || cell->row != fill_drag.row)) {
      fill_drag.col = cell->col;
      fill_drag.row = cell->row;
      dirty = true;
    }
    return true;
  }
  if (pointing) {
    const auto cell = cell_at_point(x, y);
    if (cell && point_start && editor) {
      std::string reference;
      // Returning to the first pointed cell gives one reference; any other cell gives a range
      // normalised to start at the top-left.
      if (*cell == pointed_cell) {
        reference = model::cell_ref_text(cell->col, cell->row);
      } else {
        const CellRect r = GridRange{pointed_cell.col, pointed_cell.row, cell->col, cell->row}.normalised();
        reference = fmt::format("{}:{}", model::cell_ref_text(r.c0, r.r0), model::cell_ref_text(r.c1, r.r1));
      }
      place_pointed_reference(reference);
    }
    return true;
  }
  if (resize_drag) {
    const bool column = resize_drag->axis == Axis::Horizontal;
    const double coord = column ? x : y;
    const double least = zoom * (column ? kMinColumnWidth : kMinRowHeight);
    // The size follows the pointer's travel, never goes below the zoomed minimum, and is stored
    // unzoomed. At zoom 2, a press at 100 on a 160-wide column dragged to 60 gives 120, stored as
    // 60.
    const double size = std::max(coord - resize_drag->start + resize_drag->start_size, least);
    const std::uint32_t index = resize_drag->index;
    const double before = column ? column_width(index) : row_height(index);
    (column ? column_widths : row_heights)[index] = size / zoom;
    // Only the edges after the resized line move, all by the same amount; a sheet can have a
    // million rows, so this avoids rebuilding every edge on each pointer move.
    std::vector<double>& edges = column ? column_x : row_y;
    const double delta = (column ? column_width(index) : row_height(index)) - before;
    // With no edge after the resized line there is nothing to shift, so the layout is rebuilt.
    if (std::size_t{index} + 1 < edges.size()) {
      for (std::size_t i = std::size_t{index} + 1; i < edges.size(); ++i) edges[i] += delta;
    } else {
      relayout();
    }
    dirty = true;
    return true;
  }
  if (selecting) {
    if (const auto cell = cell_at_point(x, y); cell && *cell != cursor) {
      cursor = *cell;
      dirty = true;
    }
    return true;
  }
  return false;
}

// A fill drag becomes a fill_request when fill_target yields a target, and the selection then runs
// from the source's top-left to the target's bottom-right.
void GridView::finish_drag() {
  resize_drag.reset();
  scrollbar_drag.reset();
  selecting = false;
  pointing = false;
  if (fill_drag.state == 1) {
    fill_drag.state = 0;
    if (const auto target = fill_target(fill_drag.source, fill_drag.col, fill_drag.row)) {
      fill_request = FillRequest{fill_drag.source, *target};
      anchor = model::CellPos{fill_drag.source.c0, fill_drag.source.r0};
      cursor = model::CellPos{target->c1, target->r1};
    }
    dirty = true;
  }
}

// Fills as if the handle had been dragged from the primary range to the cell and released; cells
// outside the grid are ignored.
void GridView::fill_to(std::uint32_t col, std::uint32_t row) {
  if (!cell_in_grid(col, row)) return;
  const CellRect source = GridRange{anchor.col, anchor.row, cursor.col, cursor.row}.normalised();
  fill_drag = FillDrag{1, source, col, row};
  finish_drag();
}

}  // namespace tabrin::grid
