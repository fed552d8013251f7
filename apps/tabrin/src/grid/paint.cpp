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

constexpr double kDefaultColumnWidth = 108.0;
constexpr double kMaxAutoWidth = 324.0;
// Horizontal room between a cell's edge and its text, per unit of zoom.
constexpr double kTextInset = 6.0;

constexpr float kSelectionAlpha = 0.15f;
constexpr float kHighlightAlpha = 0.3f;
constexpr float kGridLineAlpha = 0.5f;
constexpr float kReferenceAlpha = 0.12f;

vorn_ui::StrokeStyle stroke(double width, std::vector<double> dashes = {}) {
  return vorn_ui::StrokeStyle{width, std::move(dashes), 4.0};
}

// Rounded half away from zero, then moved to the pixel's centre so that 1-wide lines are crisp.
double crisp(double v) {
  return std::round(v) + 0.5;
}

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
  const Rect clip = rect.inset(1, 0, 1, 0);
  if (clip.width() <= 2) return;
  const double y = rect.top + (rect.height() - line_height) * 0.5;
  // Left-aligned text needs no width; the measurer caches what it measures anyway.
  const double x = right_aligned ? rect.right - 6.0 - renderer.measure(text, font_size).width
                                 : rect.left + kTextInset * zoom;
  scene.push_clip(clip);
  renderer.draw_text(scene, text, vorn_ui::Point{x, y}, font_size, color);
  scene.pop_layer();
}

void GridView::paint(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& renderer,
                     const vorn_ui::Colors& colors) {
  const float cell_font = metrics.cell_font_size;
  const float header_font = metrics.header_font_size;

  // Automatic widths, only after new cells, metrics or zoom.
  if (layout_dirty) {
    auto_widths.clear();
    for (const auto& [pos, value] : values) {
      if (column_widths.contains(pos.col)) continue;
      std::string shown;
      if (formula_view) {
        const auto raw = inputs.find(pos);
        if (raw == inputs.end() || raw->second.empty()) continue;
        shown = raw->second;
      } else {
        shown = model::format_value(value, cell_format(pos.col, pos.row));
        if (shown.empty()) continue;
      }
      const double candidate = renderer.measure(shown, cell_font).width + 2.0 * kTextInset * zoom;
      double& width = auto_widths[pos.col];
      width = std::max(width, candidate);
    }
    const double least = kDefaultColumnWidth * zoom;
    for (auto it = auto_widths.begin(); it != auto_widths.end();) {
      it->second = std::clamp(it->second, least, kMaxAutoWidth * zoom);
      it = it->second > least ? std::next(it) : auto_widths.erase(it);
    }
    relayout();
    layout_dirty = false;
  }

  const Rect body = body_rect();
  const double header_right = row_header_width();
  const double header_bottom = column_header_height();
  const auto ranges = selected_ranges();
  const auto cols = visible_columns();
  const auto rows = visible_rows();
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
        if (editor && editor->col == col && editor->row == row) continue;
        const model::CellPos pos{col, row};
        if (formula_view) {
          const auto raw = inputs.find(pos);
          if (raw == inputs.end() || raw->second.empty()) continue;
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
        const bool right = (value.is_number() || value.is_bool()) && format.kind != model::FormatKind::Text;
        draw_cell_text(scene, renderer, cell_rect(col, row), shown, color, cell_font, metrics.line_height,
                       right);
      }
    }
  }

  // Grid lines on pixel centres.
  const vorn_ui::Color line_color = colors.grid_line.with_alpha_factor(kGridLineAlpha);
  for (const std::uint32_t col : cols) {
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
    scene.stroke_rect(c, colors.accent, stroke(2.0));
  }

  // The fill preview during a drag, else the fill handle.
  const auto preview = fill_drag.state == 1 ? fill_target(fill_drag.source, fill_drag.col, fill_drag.row)
                                            : std::optional<CellRect>();
  if (preview) {
    const Rect target = range_rect(preview->c0, preview->r0, preview->c1, preview->r1).intersect(body);
    if (!target.is_empty()) scene.stroke_rect(target, colors.accent, stroke(1.5, {4.0, 3.0}));
  } else if (const auto handle = fill_handle_rect(); handle && !handle->intersect(body).is_empty()) {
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
  vorn_ui::surface::card(scene, colors, scrollbar_thumb(Axis::Horizontal));
  scene.fill_rect(vertical_track(), colors.header_ground);
  vorn_ui::surface::card(scene, colors, scrollbar_thumb(Axis::Vertical));
  scene.fill_rect(Rect{body.right, body.bottom, bounds.right, bounds.bottom}, colors.header_ground);

  // The editor box: the cell, widened over empty neighbours while its text needs the room.
  if (editor) {
    const Rect cell = cell_rect(editor->col, editor->row);
    if (!cell.intersect(body).is_empty()) {
      const double needed =
          renderer.measure(editor->text, cell_font).width + 2.0 * kTextInset * zoom + 8.0 * zoom;
      Rect box = cell;
      for (std::uint32_t next = editor->col + 1; box.width() < needed && next < extent_columns; ++next) {
        const auto value = values.find(model::CellPos{next, editor->row});
        if (value != values.end() && !value->second.is_empty()) break;
        if (!cell_raw(next, editor->row).empty()) break;
        box.right += column_width(next);
      }
      box = box.intersect(body);
      scene.push_clip(box);
      scene.fill_rect(box, colors.canvas);
      scene.stroke_rect(box, colors.accent, stroke(2.0));
      scene.push_clip(box);
      const double text_x = box.left + kTextInset * zoom;
      if (editor->core.has_selection()) {
        const auto [start, end] = editor->core.range();
        const std::string_view text = editor->text;
        const std::size_t s = std::min(start, text.size());
        const std::size_t e = std::min(end, text.size());
        const double from = text_x + renderer.measure(text.substr(0, s), cell_font).width;
        const double width = renderer.measure(text.substr(s, e - s), cell_font).width;
        scene.fill_rect(Rect{from, box.top + 3, from + width, box.bottom - 3}, highlight);
      }
      const double y = box.top + (box.height() - metrics.line_height) * 0.5;
      const double caret_x =
          draw_highlighted_formula(scene, renderer, editor->text, cell_font, text_x, y, colors.text,
                                   char_index_of_byte(editor->text, editor->core.caret));
      scene.line({caret_x, box.top + 4}, {caret_x, box.bottom - 4}, colors.accent, stroke(1.5));
      scene.pop_layer();
      scene.pop_layer();
    }
  }
}

}  // namespace tabrin::grid
