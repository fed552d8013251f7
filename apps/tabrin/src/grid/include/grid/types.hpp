// Small value types the grid view shares with the shell: cell rectangles, selected ranges, the
// typed inputs an edit produces, the open cell editor and the request a fill-handle drag leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "model/cell_ref.hpp"
#include "vorn_ui/text_edit.hpp"

namespace tabrin::grid {

// The last column (XFD) and row (1,048,576) a sheet can hold, counted from 0.
inline constexpr std::uint32_t kMaxColumns = 16384;
inline constexpr std::uint32_t kMaxRows = 1048576;

// Whether a zero-based cell lies on the sheet.
constexpr bool cell_in_grid(std::uint32_t col, std::uint32_t row) {
  return col < kMaxColumns && row < kMaxRows;
}

// The grid's rectangles are normalised: c0 <= c1 and r0 <= r1.
using model::CellRect;

// A range exactly as it was selected: the anchor is the fixed corner, the cursor the moving one.
struct GridRange {
  std::uint32_t anchor_col = 0;
  std::uint32_t anchor_row = 0;
  std::uint32_t cursor_col = 0;
  std::uint32_t cursor_row = 0;

  CellRect normalised() const;
  friend bool operator==(const GridRange&, const GridRange&) = default;
};

// One entry of the list grid operations hand to the shell: a cell's new input, or a marker that
// closes the entries of one edit or one clear. The shell applies cell inputs in order and skips
// markers.
struct GridInput {
  enum class Kind : std::uint8_t { Cell = 0, Marker = 1 };
  Kind kind = Kind::Marker;
  std::string text;
  std::uint32_t col = 0;
  std::uint32_t row = 0;

  static GridInput cell(std::string text, std::uint32_t col, std::uint32_t row) {
    return GridInput{Kind::Cell, std::move(text), col, row};
  }
  static GridInput marker() { return GridInput{}; }
  bool is_marker() const { return kind == Kind::Marker; }
  friend bool operator==(const GridInput&, const GridInput&) = default;
};

// A finished fill-handle drag: the cells dragged from and the cells to fill.
struct FillRequest {
  CellRect source;
  CellRect target;
  friend bool operator==(const FillRequest&, const FillRequest&) = default;
};

// The in-cell editor: its text, the editing core (byte offsets into the text) and the cell it was
// opened on, which stays fixed while it is open.
struct CellEditor {
  std::string text;
  vorn_ui::text_edit::EditCore core;
  std::uint32_t col = 0;
  std::uint32_t row = 0;
};

// The two directions of the sheet: along a row (columns, the horizontal scrollbar) and along a
// column (rows, the vertical scrollbar).
enum class Axis : std::uint8_t { Horizontal, Vertical };

// A column or row border being dragged.
struct ResizeDrag {
  Axis axis = Axis::Horizontal;  // a column's border is dragged horizontally, a row's vertically
  std::uint32_t index = 0;
  double start = 0;       // pointer coordinate along the axis at the press
  double start_size = 0;  // the column's width or the row's height at the press (screen units)
};

// A scrollbar thumb being dragged.
struct ScrollbarDrag {
  double start = 0;         // pointer coordinate along the axis at the press
  double start_offset = 0;  // the axis's scroll offset at the press
  Axis axis = Axis::Horizontal;
};

// The fill handle being dragged.
struct FillDrag {
  std::uint32_t state = 0;  // 0 none, 1 dragging
  CellRect source;          // the primary range when the drag began
  std::uint32_t col = 0;    // the cell the pointer is over now
  std::uint32_t row = 0;
};

// Where a fill-handle drag of `source` that is now over (col, row) fills: down over the source's
// columns or right over its rows; nothing while the pointer is inside the source's span.
std::optional<CellRect> fill_target(const CellRect& source, std::uint32_t col, std::uint32_t row);

// A half-open window [start, end) of items around a cursor (see visible_window).
struct IndexWindow {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const IndexWindow&, const IndexWindow&) = default;
};

// At most `size` of `count` items, centred on `cursor` where the ends allow; empty when count is 0.
IndexWindow visible_window(std::uint32_t cursor, std::uint32_t count, std::uint32_t size);

}  // namespace tabrin::grid
