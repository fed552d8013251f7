// Painting the grid into the scene: automatic widths, ground, selection tint, cell texts, grid
// lines, cursor, fill handle or fill preview, the references of the formula at the cursor,
// headers, scrollbars and the in-cell editor, in this order.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "formula/references.hpp"
#include "grid/grid_view.hpp"
#include "grid/highlight.hpp"
#include "grid/text_index.hpp"
#include "model/value_display.hpp"
#include "vorn_ui/surface.hpp"

namespace tabrin::grid {

namespace {

using vorn_ui::Rect;

// Both sizes are per unit of zoom. An automatic width is never narrower than the default width nor
// wider than 324; at zoom 2 these become 216 and 648.
constexpr double kDefaultColumnWidth = 108.0;
constexpr double kMaxAutoWidth = 324.0;
// Horizontal room between a cell's edge and its text, per unit of zoom.
constexpr double kTextInset = 6.0;

// Factors applied to a colour's alpha: the selection tint, lit header cells and the editor's text
// selection, grid lines, and reference fills.
constexpr float kSelectionAlpha = 0.15f;
constexpr float kHighlightAlpha = 0.3f;
constexpr float kGridLineAlpha = 0.5f;
constexpr float kReferenceAlpha = 0.12f;

// A solid stroke unless dash lengths are given, as the fill preview's 4-on, 3-off dash is.
vorn_ui::StrokeStyle stroke(double width, std::vector<double> dashes = {}) {
  return vorn_ui::StrokeStyle{width, std::move(dashes), 4.0};
}

// Rounded half away from zero, then moved to the pixel's centre so that 1-wide lines are crisp.
double crisp(double v) {
  // For example, 10.4 gives 10.5 and 10.6 gives 11.5.
  return std::round(v) + 0.5;
}

// Whether any selected range's normalised span covers this column (or row, when `columns` is
// false). It decides which header cells are lit.
bool spans(const std::vector<GridRange>& ranges, std::uint32_t index, bool columns) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const GridRange& range) {
    const CellRect r = range.normalised();
    return columns ? index >= r.c0 && index <= r.c1 : index >= r.r0 && index <= r.r1;
  });
}

}  // namespace

void GridView::draw_cell_text(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& renderer, const Rect& rect,
                              std::string_view text, vorn_ui::Color color, float font_size,
                              double line_height, bool right_aligned) const {
  // The clip is inset one unit at left and right so text stays off the grid lines. A cell two
  // units wide or narrower draws nothing.
  const Rect clip = rect.inset(1, 0, 1, 0);
  if (clip.width() <= 2) return;
  // The text line is centred vertically in the cell.
  const double y = rect.top + (rect.height() - line_height) * 0.5;
  // Left-aligned text needs no width; the measurer caches what it measures anyway.
  const double x = right_aligned ? rect.right - 6.0 - renderer.measure(text, font_size).width
                                 : rect.left + kTextInset * zoom;
  scene.push_clip(clip);
  // A long text is drawn only as far as the cell shows it.
  renderer.draw_text(scene, right_aligned ? text : renderer.drawn_prefix(text, font_size, clip.right - x),
                     vorn_ui::Point{x, y}, font_size, color);
  scene.pop_layer();
}

void GridView::paint(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& renderer,
                     const vorn_ui::Colors& colors) {
  const float cell_font = metrics.cell_font_size;
  const float header_font = metrics.header_font_size;

  // Automatic widths: all measured after a new sheet, metrics or zoom; after an update of a few
  // cells, only those.
  const auto shown_width = [&](model::CellPos pos) {
    const auto value = values.find(pos);
    if (value == values.end()) return 0.0;
    std::string shown;
    if (formula_view) {
      const auto raw = inputs.find(pos);
      if (raw == inputs.end() || raw->second.empty()) return 0.0;
      shown = raw->second;
    } else {
      shown = model::format_value(value->second, cell_format(pos.col, pos.row));
      if (shown.empty()) return 0.0;
    }
    return renderer.measure(shown, cell_font).width + 2.0 * kTextInset * zoom;
  };
  const double least = kDefaultColumnWidth * zoom;
  // The widest measured cell, clamped to [least, kMaxAutoWidth × zoom], is kept only when it
  // exceeds least. At zoom 1, a widest of 90 becomes 108, is not above 108, and is erased; a
  // widest of 400 is stored as 324. So a column at the default width never appears in auto_widths.
  const auto settle_column = [&](std::uint32_t col) {
    const auto widest = measured_columns.find(col);
    const double width = widest == measured_columns.end() ? 0.0 : std::clamp(widest->second, least, kMaxAutoWidth * zoom);
    if (width > least) {
      auto_widths.insert_or_assign(col, width);
    } else {
      auto_widths.erase(col);
    }
  };
  // The stored widths were measured in the other view mode, so measuring only the changed cells
  // would mix the two; a full measure is forced instead.
  if (!layout_dirty && !cells_to_measure.empty() && measured_formula_view != formula_view) layout_dirty = true;
  if (layout_dirty) {
    auto_widths.clear();
    measured_cells.clear();
    measured_columns.clear();
    // Every cell with a value is measured, except those in columns with a user width, which have
    // no automatic width.
    for (const auto& entry : values) {
      const model::CellPos pos = entry.first;
      if (column_widths.contains(pos.col)) continue;
      const double candidate = shown_width(pos);
      if (candidate <= 0) continue;
      measured_cells.emplace(pos, candidate);
      double& width = measured_columns[pos.col];
      width = std::max(width, candidate);
    }
    for (const auto& [col, width] : measured_columns) settle_column(col);
    measured_formula_view = formula_view;
    cells_to_measure.clear();
    // column_x depends on auto_widths, so the layout is rebuilt only after they are settled.
    relayout();
    layout_dirty = false;
  } else if (!cells_to_measure.empty()) {
    std::vector<std::uint32_t> columns;
    std::vector<std::uint32_t> shrunk;  // a column whose widest cell got narrower: measured again
    for (const auto pos : cells_to_measure) {
      if (column_widths.contains(pos.col)) continue;
      const auto old = measured_cells.find(pos);
      const double before = old == measured_cells.end() ? 0.0 : old->second;
      const double after = shown_width(pos);
      if (after > 0) {
        measured_cells.insert_or_assign(pos, after);
      } else if (old != measured_cells.end()) {
        measured_cells.erase(old);
      }
      double& widest = measured_columns[pos.col];
      // A column needs a full rescan only when this cell shrank and had been at least as wide as
      // the column's widest. Example: the column's widest is 200 from this cell, which now needs
      // 150; another cell needing 180 is found only by the rescan below.
      if (after < before && before >= widest) shrunk.push_back(pos.col);
      widest = std::max(widest, after);
      columns.push_back(pos.col);
    }
    std::sort(shrunk.begin(), shrunk.end());
    shrunk.erase(std::unique(shrunk.begin(), shrunk.end()), shrunk.end());
    // The shrunk columns restart at 0 and are rebuilt from every measured cell in them.
    // binary_search needs the sorted, duplicate-free list made above.
    for (const auto col : shrunk) measured_columns[col] = 0;
    if (!shrunk.empty()) {
      for (const auto& [pos, width] : measured_cells) {
        if (!std::binary_search(shrunk.begin(), shrunk.end(), pos.col)) continue;
        double& widest = measured_columns[pos.col];
        widest = std::max(widest, width);
      }
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    bool moved = false;
    for (const auto col : columns) {
      // A column with nothing left to measure is removed, so settle_column erases its automatic
      // width.
      if (measured_columns[col] <= 0) measured_columns.erase(col);
      const auto before = auto_widths.find(col);
      const double old_width = before == auto_widths.end() ? 0.0 : before->second;
      settle_column(col);
      const auto after = auto_widths.find(col);
      // A relayout is needed only when some column's automatic width really changed.
      if ((after == auto_widths.end() ? 0.0 : after->second) != old_width) moved = true;
    }
    cells_to_measure.clear();
    if (moved) relayout();
  }

  const Rect body = body_rect();
  const double header_right = row_header_width();
  const double header_bottom = column_header_height();
  const auto ranges = selected_ranges();
  const auto cols = visible_columns();
  const auto rows = visible_rows();
  // The screen rectangle from the top-left cell's corner to the bottom-right cell's corner, before
  // clipping to the cell area.
  auto range_rect = [&](std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1) {
    const Rect a = cell_rect(c0, r0);
    const Rect b = cell_rect(c1, r1);
    return Rect{a.left, a.top, b.right, b.bottom};
  };

  // Ground.
  scene.fill_rect(bounds, colors.canvas);

  // Selection tint, extra ranges first.
  for (const auto& range : ranges) {
    const CellRect r = range.normalised();
    const Rect tint = range_rect(r.c0, r.r0, r.c1, r.r1).intersect(body);
    if (!tint.is_empty()) scene.fill_rect(tint, colors.accent.with_alpha_factor(kSelectionAlpha));
  }

  // Everything up to the references is clipped to the cell area.
  scene.push_clip(body);

  // Cell texts.
  if (!cols.empty()) {
    for (const std::uint32_t row : rows) {
      for (const std::uint32_t col : cols) {
        // The editor's cell is left blank here; the editor box draws its text at the end.
        if (editor && editor->col == col && editor->row == row) continue;
        const model::CellPos pos{col, row};
        if (formula_view) {
          const auto raw = inputs.find(pos);
          if (raw == inputs.end() || raw->second.empty()) continue;
          // Formula view shows the raw inputs, all left-aligned, with formulas in the accent
          // colour.
          const vorn_ui::Color color = raw->second.front() == '=' ? colors.accent : colors.text;
          draw_cell_text(scene, renderer, cell_rect(col, row), raw->second, color, cell_font,
                         metrics.line_height, false);
          continue;
        }
        const auto found = values.find(pos);
        if (found == values.end() || found->second.is_empty()) continue;
        const formula::Value& value = found->second;
        const model::CellFormat format = cell_format(col, row);
        const std::string shown = model::format_value(value, format);
        if (shown.empty()) continue;
        const vorn_ui::Color color = value.is_error() ? colors.error_text : colors.text;
        // Numbers and booleans are right-aligned unless the cell's format is Text.
        const bool right = (value.is_number() || value.is_bool()) && format.kind != model::FormatKind::Text;
        draw_cell_text(scene, renderer, cell_rect(col, row), shown, color, cell_font, metrics.line_height,
                       right);
      }
    }
  }

  // Grid lines on pixel centres.
  const vorn_ui::Color line_color = colors.grid_line.with_alpha_factor(kGridLineAlpha);
  for (const std::uint32_t col : cols) {
    // A line at each visible column's left edge. One more follows the last column's right edge
    // when that edge falls inside the cell area; the rows below do the same.
    const double x = crisp(header_right + column_left(col) - scroll_x);
    scene.line({x, body.top}, {x, body.bottom}, line_color, stroke(1.0));
  }
  if (!cols.empty()) {
    const double edge = header_right + column_left(cols.back()) + column_width(cols.back()) - scroll_x;
    if (edge < body.right)
      scene.line({crisp(edge), body.top}, {crisp(edge), body.bottom}, line_color, stroke(1.0));
  }
  for (const std::uint32_t row : rows) {
    const double y = crisp(header_bottom + row_top(row) - scroll_y);
    scene.line({body.left, y}, {body.right, y}, line_color, stroke(1.0));
  }
  if (!rows.empty()) {
    const double edge = header_bottom + row_top(rows.back()) + row_height(rows.back()) - scroll_y;
    if (edge < body.bottom)
      scene.line({body.left, crisp(edge)}, {body.right, crisp(edge)}, line_color, stroke(1.0));
  }

  // Cursor.
  if (const Rect c = cell_rect(cursor.col, cursor.row).intersect(body); !c.is_empty()) {
    // The cursor is outlined only when its cell shows in the cell area.
    scene.stroke_rect(c, colors.accent, stroke(2.0));
  }

  // The fill preview during a drag, else the fill handle.
  const auto preview = fill_drag.state == 1 ? fill_target(fill_drag.source, fill_drag.col, fill_drag.row)
                                            : std::optional<CellRect>();
  if (preview) {
    const Rect target = range_rect(preview->c0, preview->r0, preview->c1, preview->r1).intersect(body);
    if (!target.is_empty()) scene.stroke_rect(target, colors.accent, stroke(1.5, {4.0, 3.0}));
  } else if (const auto handle = fill_handle_rect(); handle && !handle->intersect(body).is_empty()) {
    // A canvas-coloured stroke under the accent fill rings the handle off from the cells around
    // it.
    scene.stroke_rect(*handle, colors.canvas, stroke(2.0));
    scene.fill_rect(*handle, colors.accent);
  }

  // The references of the formula at the cursor, one colour per distinct reference text.
  if (const auto formula = active_formula()) {
    const auto refs = formula::scan_references(*formula);
    const auto slots = formula::reference_color_indices(refs);
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const Rect r = range_rect(refs[i].c0, refs[i].r0, refs[i].c1, refs[i].r1).intersect(body);
      if (r.is_empty()) continue;
      const vorn_ui::Color color = reference_color(slots[i]);
      scene.fill_rect(r, color.with_alpha_factor(kReferenceAlpha));
      scene.stroke_rect(r, color, stroke(1.5));
    }
  }

  // Headers and what follows are no longer clipped to the cell area.
  scene.pop_layer();

  const vorn_ui::Color border = vorn_ui::surface::edge_on(colors);
  const vorn_ui::Color highlight = colors.accent.with_alpha_factor(kHighlightAlpha);

  // Column headers.
  const Rect column_band{bounds.left, bounds.top, bounds.right, header_bottom};
  scene.fill_rect(column_band, colors.header_ground);
  // Labels are clipped to the band. A label scrolled to the left of the cell area is then covered
  // by the corner box, which is drawn after both headers.
  scene.push_clip(column_band);
  for (const std::uint32_t col : cols) {
    const double left = header_right + column_left(col) - scroll_x;
    const Rect cell{left, bounds.top, left + column_width(col), header_bottom};
    const bool lit = spans(ranges, col, true);
    if (lit) scene.fill_rect(cell, highlight);
    const std::string letters = model::column_letters(col);
    const double w = renderer.measure(letters, header_font).width;
    renderer.draw_text(
        scene, letters,
        {cell.left + (cell.width() - w) * 0.5, cell.top + (cell.height() - metrics.header_line_height) * 0.5},
        header_font, lit ? colors.text : colors.muted_text);
  }
  scene.pop_layer();
  // A one-unit border along the bottom of the column header.
  scene.fill_rect(Rect{bounds.left, header_bottom - 1, bounds.right, header_bottom}, border);

  // Row headers.
  const Rect row_band{bounds.left, header_bottom, header_right, bounds.bottom};
  scene.fill_rect(row_band, colors.header_ground);
  scene.push_clip(row_band);
  for (const std::uint32_t row : rows) {
    const double top = header_bottom + row_top(row) - scroll_y;
    const Rect cell{bounds.left, top, header_right, top + row_height(row)};
    const bool lit = spans(ranges, row, false);
    if (lit) scene.fill_rect(cell, highlight);
    // Rows are counted from 0 but shown from 1; the number is widened before one is added.
    const std::string number = fmt::format("{}", std::uint64_t{row} + 1);
    const double w = renderer.measure(number, header_font).width;
    renderer.draw_text(
        scene, number,
        {cell.left + (cell.width() - w) * 0.5, cell.top + (cell.height() - metrics.header_line_height) * 0.5},
        header_font, lit ? colors.text : colors.muted_text);
  }
  scene.pop_layer();
  scene.fill_rect(Rect{header_right - 1, header_bottom, header_right, bounds.bottom}, border);

  // Corner box.
  scene.fill_rect(Rect{bounds.left, bounds.top, header_right, header_bottom}, colors.header_ground);

  // Scrollbars.
  scene.fill_rect(horizontal_track(), colors.header_ground);
  // Each track is filled with the header ground, and its thumb is drawn over it as a card.
  vorn_ui::surface::card(scene, colors, scrollbar_thumb(Axis::Horizontal));
  scene.fill_rect(vertical_track(), colors.header_ground);
  vorn_ui::surface::card(scene, colors, scrollbar_thumb(Axis::Vertical));
  // The square where the two scrollbars meet.
  scene.fill_rect(Rect{body.right, body.bottom, bounds.right, bounds.bottom}, colors.header_ground);

  // The editor box: the cell, widened over empty neighbours while its text needs the room.
  if (editor) {
    const Rect cell = cell_rect(editor->col, editor->row);
    // The box is drawn only when the editor's cell shows at least partly in the cell area.
    if (!cell.intersect(body).is_empty()) {
      // The text is measured only as far as the cell area could show it: a text that reaches past
      // its right edge needs all the room there is.
      const double text_x = std::max(cell.left, body.left) + kTextInset * zoom;
      const std::vector<double>& offsets =
          editor_offsets.offsets(renderer, editor->text, cell_font, std::max(body.right - text_x, 0.0));
      // The room the text needs: insets on both sides plus 8 × zoom of slack for the caret.
      const double needed = offsets.back() + 2.0 * kTextInset * zoom + 8.0 * zoom;
      Rect box = cell;
      // The box widens one column at a time while it is too narrow. It stops at the first
      // neighbour holding a value or an input, or at the extent.
      for (std::uint32_t next = editor->col + 1; box.width() < needed && next < extent_columns; ++next) {
        const auto value = values.find(model::CellPos{next, editor->row});
        if (value != values.end() && !value->second.is_empty()) break;
        if (!cell_raw(next, editor->row).empty()) break;
        box.right += column_width(next);
      }
      box = box.intersect(body);
      // Two clips are pushed on the box, and the two pops at the end match them.
      scene.push_clip(box);
      scene.fill_rect(box, colors.canvas);
      scene.stroke_rect(box, colors.accent, stroke(2.0));
      scene.push_clip(box);
      const auto x_at = [&](std::size_t byte) {
        // A byte offset is converted to a character index. The index is held to the last measured
        // offset, so a caret past the measured text stays at its end.
        return text_x + offsets[std::min(char_index_of_byte(editor->text, byte), offsets.size() - 1)];
      };
      if (editor->core.has_selection()) {
        const auto [start, end] = editor->core.range();
        const double from = x_at(start);
        // The text selection is tinted, inset three units from the box's top and bottom.
        scene.fill_rect(Rect{from, box.top + 3, x_at(end), box.bottom - 3}, highlight);
      }
      const double y = box.top + (box.height() - metrics.line_height) * 0.5;
      // Only the prefix that fits the box is drawn. No caret index is passed, since the caret line
      // is drawn next.
      draw_highlighted_formula(scene, renderer,
                               renderer.drawn_prefix(editor->text, cell_font, box.right - text_x), cell_font,
                               text_x, y, colors.text, std::nullopt);
      const double caret_x = x_at(editor->core.caret);
      scene.line({caret_x, box.top + 4}, {caret_x, box.bottom - 4}, colors.accent, stroke(1.5));
      scene.pop_layer();
      scene.pop_layer();
    }
  }
}

}  // namespace tabrin::grid
