// The cursor, the primary range and the extra ranges, and the cell caches' look-ups.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "grid/grid_view.hpp"

namespace tabrin::grid {

namespace {

// Moves by delta and clamps into 0 … extent − 1 in 64-bit arithmetic, so negative or overflowing
// steps cannot wrap. From 2, a step of −5 gives 0, and an extent of 0 gives 0.
std::uint32_t clamp_step(std::uint32_t at, std::int32_t delta, std::uint32_t extent) {
  const std::int64_t last = extent == 0 ? 0 : std::int64_t{extent} - 1;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{at} + delta, 0, last));
}

// Number of distinct cells covered by the rectangles: the area of their union, found over the grid
// of their distinct edges (a selection is a handful of ranges, each possibly a whole column).
std::uint64_t union_area(const std::vector<CellRect>& rects) {
  // Compresses the distinct edges into a small grid and adds each compressed cell whose low corner
  // lies in some rectangle. Example: columns and rows 0–1 and 1–2 give edges 0, 1, 2, 3 on both
  // axes, and 7 of the 9 unit cells are covered, with the shared cell counted once. Ends are taken
  // +1 in 64 bits so the last index cannot overflow.
  std::vector<std::uint64_t> xs, ys;
  for (const auto& r : rects) {
    xs.push_back(r.c0);
    xs.push_back(std::uint64_t{r.c1} + 1);
    ys.push_back(r.r0);
    ys.push_back(std::uint64_t{r.r1} + 1);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::uint64_t area = 0;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const bool covered = std::any_of(rects.begin(), rects.end(), [&](const CellRect& r) {
        return xs[i] >= r.c0 && xs[i] <= r.c1 && ys[j] >= r.r0 && ys[j] <= r.r1;
      });
      if (covered) area += (xs[i + 1] - xs[i]) * (ys[j + 1] - ys[j]);
    }
  }
  return area;
}

}  // namespace

// Clears the extra ranges. With extend the anchor stays, so the move grows a range; otherwise the
// anchor follows the cursor.
void GridView::set_cursor(std::int32_t dc, std::int32_t dr, bool extend) {
  extra_ranges.clear();
  cursor.col = clamp_step(cursor.col, dc, extent_columns);
  cursor.row = clamp_step(cursor.row, dr, extent_rows);
  if (!extend) anchor = cursor;
  scroll_into_view();
  dirty = true;
}

// Grows the extent so that the cell and a margin after it are laid out, never past the sheet.
static bool grow_extent(GridView& g, std::uint32_t col, std::uint32_t row) {
  // Makes room for the cell plus three columns or seven rows after it; the min caps the index
  // first so the sum never passes kMaxColumns or kMaxRows. Returns whether anything grew, so
  // relayout runs only then.
  const std::uint32_t cols = std::max(g.extent_columns, std::min(col, kMaxColumns - 4) + 4);
  const std::uint32_t rows = std::max(g.extent_rows, std::min(row, kMaxRows - 8) + 8);
  if (cols == g.extent_columns && rows == g.extent_rows) return false;
  g.extent_columns = cols;
  g.extent_rows = rows;
  return true;
}

bool GridView::select_cell(std::uint32_t col, std::uint32_t row) {
  return select_range(col, row, col, row);
}

bool GridView::select_range(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  // The first corner becomes the anchor and the second the cursor; any open edit is cancelled and
  // the extra ranges are dropped.
  if (!cell_in_grid(c0, r0) || !cell_in_grid(c1, r1)) return false;
  if (grow_extent(*this, std::max(c0, c1), std::max(r0, r1))) relayout();
  extra_ranges.clear();
  anchor = model::CellPos{c0, r0};
  cursor = model::CellPos{c1, r1};
  cancel_edit();
  scroll_into_view();
  dirty = true;
  return true;
}

bool GridView::add_range(std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
  if (!cell_in_grid(c0, r0) || !cell_in_grid(c1, r1)) return false;
  // Copied first because select_range clears extra_ranges; the old primary range is then kept
  // after them.
  std::vector<GridRange> kept = extra_ranges;
  kept.push_back(GridRange{anchor.col, anchor.row, cursor.col, cursor.row});
  select_range(c0, r0, c1, r1);
  extra_ranges = std::move(kept);
  return true;
}

void GridView::select_used_range() {
  bool any = false;
  std::uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  // Takes the bounding box of the non-empty inputs inside the grid; with none, only cell 0, 0 is
  // selected.
  for (const auto& [pos, raw] : inputs) {
    if (raw.empty() || !cell_in_grid(pos.col, pos.row)) continue;
    if (!any) {
      c0 = c1 = pos.col;
      r0 = r1 = pos.row;
      any = true;
      continue;
    }
    c0 = std::min(c0, pos.col);
    c1 = std::max(c1, pos.col);
    r0 = std::min(r0, pos.row);
    r1 = std::max(r1, pos.row);
  }
  if (!any) {
    select_cell(0, 0);
    return;
  }
  // Corners are passed reversed, so the cursor lands on the top-left cell and the anchor on the
  // bottom-right.
  select_range(c1, r1, c0, r0);
}

std::vector<GridRange> GridView::selected_ranges() const {
  std::vector<GridRange> out = extra_ranges;
  out.push_back(GridRange{anchor.col, anchor.row, cursor.col, cursor.row});
  return out;
}

std::vector<model::CellPos> GridView::selected_cells(std::size_t max_cells) const {
  std::vector<model::CellPos> out;
  const auto ranges = selected_ranges();
  std::unordered_set<model::CellPos, formula::CellPosHash> seen;
  // A single range cannot repeat a cell, so the set is used only when there are several ranges.
  const bool dedupe = ranges.size() > 1;
  for (const auto& range : ranges) {
    const CellRect r = range.normalised();
    for (std::uint32_t row = r.r0; row <= r.r1; ++row) {
      for (std::uint32_t col = r.c0; col <= r.c1; ++col) {
        // Stops once max_cells are collected, row by row within each range.
        if (out.size() >= max_cells) return out;
        const model::CellPos pos{col, row};
        if (dedupe && !seen.insert(pos).second) continue;
        out.push_back(pos);
        // Breaking at the largest index keeps the counter from wrapping to 0 and looping forever.
        if (col == std::numeric_limits<std::uint32_t>::max()) break;
      }
      if (row == std::numeric_limits<std::uint32_t>::max()) break;
    }
  }
  return out;
}

std::vector<model::CellPos> GridView::selected_filled_cells() const {
  const auto ranges = selected_ranges();
  std::vector<model::CellPos> out;
  std::unordered_set<model::CellPos, formula::CellPosHash> seen;
  for (const auto& range : ranges) {
    const CellRect r = range.normalised();
    const std::size_t first = out.size();
    // Scans the inputs rather than every cell, so a whole-column range costs only its filled
    // cells. Each range's block is sorted row-major, and ranges keep their selection order.
    for (const auto& [pos, raw] : inputs) {
      if (raw.empty() || !r.contains(pos.col, pos.row)) continue;
      if (ranges.size() > 1 && !seen.insert(pos).second) continue;
      out.push_back(pos);
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const model::CellPos& a, const model::CellPos& b) {
                return a.row != b.row ? a.row < b.row : a.col < b.col;
              });
  }
  return out;
}

CellRect GridView::selection_bounds() const {
  const auto ranges = selected_ranges();
  // selected_ranges always holds the primary range, so front() exists.
  CellRect out = ranges.front().normalised();
  for (const auto& range : ranges) {
    const CellRect r = range.normalised();
    out.c0 = std::min(out.c0, r.c0);
    out.r0 = std::min(out.r0, r.r0);
    out.c1 = std::max(out.c1, r.c1);
    out.r1 = std::max(out.r1, r.r1);
  }
  return out;
}

std::uint64_t GridView::selected_cell_count() const {
  std::vector<CellRect> rects;
  for (const auto& range : selected_ranges()) rects.push_back(range.normalised());
  return union_area(rects);
}

std::string GridView::selection_label() const {
  // Several ranges show a count, one cell shows its reference, and a range shows its normalised
  // top-left:bottom-right reference.
  if (!extra_ranges.empty()) return fmt::format("{} cells", selected_cell_count());
  if (anchor == cursor) return model::cell_ref_text(cursor.col, cursor.row);
  const CellRect r = GridRange{anchor.col, anchor.row, cursor.col, cursor.row}.normalised();
  return fmt::format("{}:{}", model::cell_ref_text(r.c0, r.r0), model::cell_ref_text(r.c1, r.r1));
}

std::string GridView::cell_raw(std::uint32_t col, std::uint32_t row) const {
  const auto it = inputs.find(model::CellPos{col, row});
  // A missing cell reads as an empty string; cell_format and cell_value likewise fall back to
  // general and a default Value.
  return it == inputs.end() ? std::string() : it->second;
}

model::CellFormat GridView::cell_format(std::uint32_t col, std::uint32_t row) const {
  const auto it = formats.find(model::CellPos{col, row});
  return it == formats.end() ? model::CellFormat::general() : it->second;
}

formula::Value GridView::cell_value(std::uint32_t col, std::uint32_t row) const {
  const auto it = values.find(model::CellPos{col, row});
  return it == values.end() ? formula::Value() : it->second;
}

std::string GridView::raw_text_at() const {
  // An editor open on the cursor's cell takes precedence over the stored input.
  if (editor && editor->col == cursor.col && editor->row == cursor.row) return editor->text;
  return cell_raw(cursor.col, cursor.row);
}

std::optional<std::string> GridView::active_formula() const {
  // An open editor's text is used whichever cell it edits. The leading '=' is dropped, so "="
  // alone gives an empty formula.
  std::string text = editor ? editor->text : cell_raw(cursor.col, cursor.row);
  if (text.empty() || text.front() != '=') return std::nullopt;
  return text.substr(1);
}

}  // namespace tabrin::grid
