// Painting the window from the cached state only: toolbar, name box, fx button, formula bar,
// sheet tabs, grid, annotation cards, the loading overlay and the status pill. Drawing also
// records what event handling hits (caret stops of the formula bar, card controls) and lays the
// window out again when the measured metrics change.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/draw_util.hpp"
#include "app/save_ledger.hpp"
#include "app/status_line.hpp"
#include "app/tabrin_app.hpp"
#include "grid/highlight.hpp"
#include "model/sheet_tab.hpp"
#include "model/text.hpp"
#include "vorn_ui/surface.hpp"

namespace tabrin::app {

namespace {

using vorn_ui::Color;
using vorn_ui::Point;
using vorn_ui::Rect;
using vorn_ui::Scene;
using vorn_ui::TextRenderer;
using vorn_ui::TextStyle;
using vorn_ui::Theme;

// Weight for tab names, the name box label and every measured label; refresh_metrics measures in
// this same weight, so the stored widths match what draw_tabs and draw_formula_row draw.
constexpr std::uint16_t kWeighted = 600;

// The labels whose widths the layout measures instead of estimating.
constexpr std::array kMeasuredLabels{
    "File", "Format", "\xCE\xA3 Sum", "Doc settings", "File \xE2\x96\xBE", "Format \xE2\x96\xBE",
    "More \xE2\x96\xBE",
    // Sheet-tab menu.
    "Rename", "Duplicate", "Insert sheet", "Move left", "Move right", "Delete", "Colour",
    // File and Format menus.
    "New sheet", "Import CSV", "Export CSV", "Import Excel (.xlsx)", "Export Excel (.xlsx)", "Import Calc (.ods)",
    "Export Calc (.ods)", "General", "Number", "Currency", "Percent", "Date", "Time", "Boolean", "Text",
    "Clear format",
    // Document settings.
    "Default", "USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "CNY", "INR", "ISO", "US", "EU", "Long", "24-hour",
    "12-hour"};

}  // namespace

// Builds the style of the text inputs for one font size: the line height is 1.25 times the size,
// and then the renderer's input adjustments are applied. draw_formula_row repeats the 1.25 factor
// by hand when it computes the bar's line height, so the two must change together.
TextStyle input_text_style(float font_size) {
  TextStyle style;
  style.font_size = font_size;
  style.line_height_factor = 1.25f;
  return TextRenderer::renderer_input_style(style);
}

// Measures everything the layout depends on into a fresh grid::Metrics and compares it with
// metrics_. Only a difference pushes the grid metrics to grid_, stores the new set and reruns
// layout_toolbar, so a steady frame costs measuring but no relayout. A renamed or added sheet
// changes text_widths and so relays out on the next draw.
void TabrinApp::refresh_metrics(const TextRenderer& text, const Theme& theme) {
  // One input style per theme font size, at indexes 0 to 3; the later sizes[] entries are measured
  // in particular ones of these.
  std::array<TextStyle, 4> styles;
  for (std::size_t i = 0; i < 4; ++i) styles[i] = input_text_style(theme.font_sizes[i]);
  // Labels are measured in the weighted variant of the second style: tabs draw their names in it.
  TextStyle label_style = styles[1];
  label_style.weight = kWeighted;

  grid::Metrics m;
  // A sheet named like a menu label hits an existing key and keeps the width already stored; the
  // value is the same, because both are measured in label_style.
  for (const char* label : kMeasuredLabels) m.text_widths.emplace(label, text.measure_style(label, label_style).width);
  for (const auto& name : sheet_names()) m.text_widths.emplace(name, text.measure_style(name, label_style).width);
  m.scale = text.text_scale();
  // sizes[0..2] are the line heights of the three smaller styles, measured on a sample with both
  // an ascender and a descender.
  for (std::size_t i = 0; i < 3; ++i) m.sizes[i] = text.measure_style("Ag", styles[i]).height;
  // sizes[3] is the width of the fx glyphs in the style draw_formula_row uses for the fx button;
  // sizes[4] is the width of a long range label in the label style.
  m.sizes[3] = text.measure_style("fx", styles[2]).width;
  m.sizes[4] = text.measure_style("ZZ999:ZZ999", label_style).width;
  // sizes[5] and sizes[6] hold the plus glyph in the largest style, which is the one draw_tabs
  // uses on the add-sheet button.
  const auto plus = text.measure_style("+", styles[3]);
  m.sizes[5] = plus.width;
  m.sizes[6] = plus.height;
  m.spacing = theme.spacing;
  m.grid = grid::GridMetrics::measure(text, theme);
  m.font_sizes = theme.font_sizes;
  // Nothing measured has changed, so grid_ and the current layout are kept as they are.
  if (m == metrics_) return;
  grid_.set_metrics(m.grid);
  // Stored before layout_toolbar runs, so the new layout is computed from the new values.
  metrics_ = std::move(m);
  layout_toolbar();
}

// The order of the calls is the paint order: each later call covers the earlier ones.
// annotation_targets_ is cleared first because the card painters refill it on every frame, and
// handle_left_press hits against what the last frame drew. Metrics are refreshed before anything
// reads metrics_ or layout_.
void TabrinApp::draw(Scene& scene, const TextRenderer& text, const Theme& theme, vorn_ui::widget::DrawCtx& ctx) {
  annotation_targets_.clear();
  refresh_metrics(text, theme);
  draw_toolbar(scene, text, theme);
  draw_formula_row(scene, text, theme);
  draw_tabs(scene, text, theme);
  grid_.paint(scene, text, theme.colors);
  // Cards are drawn, and so get targets, only when commit_key() yields a value; otherwise
  // annotation_targets_ stays empty and presses there fall through to the grid.
  if (commit_key()) {
    draw_chart_cards(scene, text, theme);
    draw_comment_card(scene, text, theme);
  }
  // The overlay, the pill and the other overlays come after the grid and the cards, so they cover
  // them.
  draw_loading_overlay(scene, text, theme);
  draw_status_pill(scene, text, theme, ctx.now);
  draw_overlays(scene, text, theme);
}

// Draws the whole frame and then, over each tab, the presence mist of every peer on that sheet;
// peers are matched by sheet name.
void TabrinApp::paint(Scene& scene, const TextRenderer& text, const Theme& theme,
                      const vorn_ui::PresenceCtx& presence, vorn_ui::widget::DrawCtx& ctx) {
  draw(scene, text, theme, ctx);
  for (const auto& tab : layout_.tabs) {
    // A tab whose index has no sheet name is skipped, so no lookup is made past the end of
    // sheet_names().
    if (tab.sheet >= sheet_names().size()) continue;
    for (const auto& peer : presence.peers_on(sheet_names()[tab.sheet])) presence.draw_peer_mist(scene, tab.rect, peer);
  }
}

// The AutoSum item gets an accent chip with on-accent ink; every other item is a card that looks
// pressed while its own menu is the open one. The band's bottom edge is drawn half a unit up,
// which centres a one-unit line on a pixel row.
void TabrinApp::draw_toolbar(Scene& scene, const TextRenderer& text, const Theme& theme) {
  const auto& colors = theme.colors;
  const float font = metrics_.font_sizes[1];
  for (const auto& item : layout_.toolbar) {
    const std::string label = toolbar_label(item.label, item.menu != ToolbarMenu::None);
    const bool accent = is_command(item.command, ShellCommand::AutoSum);
    Color ink = colors.text;
    if (accent) {
      scene.fill_rounded_rect(vorn_ui::RoundedRect{item.rect, vorn_ui::surface::kCardRadius}, colors.accent_chip_on());
      ink = colors.on_accent();
    } else {
      // The None check stops menu-less items from matching open_menu() when it reports None.
      vorn_ui::surface::card(scene, colors, item.rect, item.menu != ToolbarMenu::None && item.menu == menus_.open_menu());
    }
    draw_centred(scene, text, label, item.rect, font, ink);
  }
  const Rect& band = layout_.toolbar_band;
  scene.line(Point{band.left, band.bottom - 0.5}, Point{band.right, band.bottom - 0.5},
             vorn_ui::surface::edge_on(colors));
}

void TabrinApp::draw_formula_row(Scene& scene, const TextRenderer& text, const Theme& theme) {
  const auto& colors = theme.colors;
  const float font = metrics_.font_sizes[1];
  const double step2 = metrics_.spacing[1];

  // Name box: the selection's label, or the open name box editor.
  vorn_ui::surface::card(scene, colors, layout_.name_box);
  if (name_box_) {
    // The editor is given the same inset rectangle that route_to_name_box gives it, so its drawing
    // and its hit tests agree.
    name_box_->apply_layout_external(layout_.name_box.inset(8, 2, 4, 2));
    name_box_->draw(scene, text, theme);
  } else {
    const Rect inner = layout_.name_box.inset(step2, 0, step2, 0);
    const std::string label =
        text.elide_to_width_weighted(grid_.selection_label(), font, kWeighted, std::max(inner.width(), 0.0));
    const double h = text.measure_weighted(label, font, kWeighted).height;
    text.draw_text_weighted(scene, label, Point{inner.left, inner.top + (inner.height() - h) / 2}, font, kWeighted,
                            colors.text);
  }

  // fx button.
  {
    // The fx glyphs are centred in fx_button, in the same style as the measured sizes[3].
    const TextStyle style = input_text_style(metrics_.font_sizes[2]);
    const auto size = text.measure_style("fx", style);
    const Rect& r = layout_.fx_button;
    text.draw_text_styled(scene, "fx",
                          Point{r.left + (r.width() - size.width) / 2, r.top + (r.height() - size.height) / 2}, style,
                          colors.muted_text);
  }

  // Formula bar: the editor's text while a cell is edited, else the cursor cell's raw input.
  const Rect& bar = layout_.formula_bar;
  vorn_ui::surface::card(scene, colors, bar);
  // The stops are cleared and then refilled in both branches, so nearest_caret_stop always works
  // on the text this frame drew.
  formula_bar_stops_.clear();
  const float bar_font = metrics_.font_sizes[2];
  // This matches the input style's 1.25 line factor; for example, font 14 gives a 17.5 line, which
  // y centres vertically in the bar.
  const double line = static_cast<double>(bar_font) * 1.25;
  const double x = bar.left + step2;
  const double y = bar.top + (bar.height() - line) / 2;
  // Only what fits in the bar is measured and drawn: a long text is cut a little past its edge.
  const double room = std::max(bar.right + 2 - x, 0.0);
  // The clip is inset by one so that cut text, the selection and the caret never paint over the
  // card border; pop_layer at the end closes it.
  scene.push_clip(bar.inset(1));
  if (grid_.editor) {
    const std::string& body = grid_.editor->text;
    // Caret stops: the x of every character boundary, for pointer selection in the bar.
    formula_bar_stops_ = caret_stops(formula_bar_offsets_, text, body, bar_font, x, room);
    if (const auto selection = grid_.editor_selection_chars(); selection && selection->first != selection->second) {
      // Indexes past the last measured stop are clamped to it: with 11 stops and a selection that
      // ends at character 30, the highlight ends at stop 10, the cut edge.
      const double from = formula_bar_stops_[std::min(selection->first, formula_bar_stops_.size() - 1)];
      const double to = formula_bar_stops_[std::min(selection->second, formula_bar_stops_.size() - 1)];
      scene.fill_rect(Rect{from, y, to, y + line}, colors.accent.with_alpha_factor(0.25f));
    }
    const std::string_view drawn = text.drawn_prefix(body, bar_font, room);
    // The '=' is tested on the whole body, so a formula cut by drawn_prefix is still highlighted.
    if (!body.empty() && body.front() == '=') {
      grid::draw_highlighted_formula(scene, text, drawn, bar_font, x, y, colors.text, std::nullopt);
    } else {
      text.draw_text(scene, drawn, Point{x, y}, bar_font, colors.text);
    }
    if (const auto caret = grid_.editor_caret_char()) {
      const double cx = formula_bar_stops_[std::min(*caret, formula_bar_stops_.size() - 1)];
      // The half-unit shift keeps the caret line crisp, as on the toolbar edge.
      scene.line(Point{cx + 0.5, y}, Point{cx + 0.5, y + line}, colors.accent, vorn_ui::StrokeStyle{1.5, {}, 4.0});
    }
  } else {
    // The stops of the shown input too: a press on the bar opens the editor on this text and puts
    // the caret where it landed.
    const std::string shown = grid_.raw_text_at();
    formula_bar_stops_ = caret_stops(formula_bar_offsets_, text, shown, bar_font, x, room);
    text.draw_text(scene, text.drawn_prefix(shown, bar_font, room), Point{x, y}, bar_font, colors.text);
  }
  scene.pop_layer();
}

// Draws a card for each laid-out tab, with the active tab pressed and in full ink and the others
// muted, plus an optional colour strip and the add-sheet button.
void TabrinApp::draw_tabs(Scene& scene, const TextRenderer& text, const Theme& theme) {
  const auto& colors = theme.colors;
  const float font = metrics_.font_sizes[1];
  const double step3 = metrics_.spacing[2];
  const Rect& strip = layout_.tab_strip;
  scene.line(Point{strip.left, strip.top + 0.5}, Point{strip.right, strip.top + 0.5},
             vorn_ui::surface::edge_on(colors));
  for (const auto& tab : layout_.tabs) {
    const bool active = tab.sheet == active_sheet();
    vorn_ui::surface::card(scene, colors, tab.rect, active);
    // Colours are optional per sheet; the bounds check skips tabs beyond the colour list.
    if (tab.sheet < tab_colors().size() && tab_colors()[tab.sheet]) {
      const auto c = model::tab_color(*tab_colors()[tab.sheet]);
      scene.fill_rect(Rect{tab.rect.left + 6, tab.rect.bottom - 4, tab.rect.right - 6, tab.rect.bottom - 1},
                      Color{c[0], c[1], c[2], c[3]});
    }
    // A tab with no name draws as an empty label.
    const std::string& name = tab.sheet < sheet_names().size() ? sheet_names()[tab.sheet] : std::string();
    const std::uint16_t weight = kWeighted;
    const std::string shown = text.elide_to_width_weighted(name, font, weight, std::max(tab.rect.width() - 2 * step3, 0.0));
    const auto size = text.measure_weighted(shown, font, weight);
    text.draw_text_weighted(scene, shown,
                            Point{tab.rect.left + (tab.rect.width() - size.width) / 2,
                                  tab.rect.top + (tab.rect.height() - size.height) / 2},
                            font, weight, active ? colors.text : colors.muted_text);
  }
  vorn_ui::surface::card(scene, colors, layout_.add_sheet);
  draw_centred(scene, text, "+", layout_.add_sheet, metrics_.font_sizes[3], colors.text);
}

void TabrinApp::draw_loading_overlay(Scene& scene, const TextRenderer& text, const Theme& theme) {
  // The overlay shows while a load has started with persistence on and the workbook not ready, or
  // whenever loading_overlay_ is set; it veils the grid area and centres the message.
  const bool loading = load_started_ && !persistence_.persistence_off && !workbook_ready_;
  if (!loading && !loading_overlay_) return;
  const Rect& area = layout_.grid_area;
  scene.fill_rect(area, theme.colors.canvas.with_alpha_factor(0.88f));
  const float font = metrics_.font_sizes[2];
  const std::string_view message = "Opening workbook\xE2\x80\xA6";
  const auto size = text.measure(message, font);
  const double cx = (area.left + area.right) / 2;
  const double cy = (area.top + area.bottom) / 2;
  // The alpha is forced to one, so the message stays opaque whatever alpha the theme's text colour
  // has.
  text.draw_text(scene, message, Point{cx - size.width / 2, cy - size.height / 2}, font,
                 theme.colors.text.with_alpha(1.0f));
}

void TabrinApp::draw_status_pill(Scene& scene, const TextRenderer& text, const Theme& theme, vorn_ui::Instant now) {
  const auto line = status_line();
  // Reset first, so a frame with no line reports nothing painted.
  status_->painted(0.0f);
  if (!line) return;
  const float font = metrics_.font_sizes[1];
  const double step2 = metrics_.spacing[1];
  const double step3 = metrics_.spacing[2];
  vorn_ui::Size size = vorn_ui::status_bubble::pill_size(text, *line, font);
  // The pill is at least as tall as one line plus step2 on each side; for example, step2 4 and a
  // 17 line give a height of 25.
  size.height = std::max(size.height, 2 * step2 + metrics_.sizes[1]);
  const double right = app_rect_.right - step3;
  const double bottom = layout_.grid_area.bottom - 16 - step2;
  const Rect pill{right - size.width, bottom - size.height, right, bottom};
  // A workbook that cannot be saved keeps its pill shown until a save succeeds, and so does the
  // progress of quitting.
  bool hover = saves_->failure().has_value() || saves_->quitting();
  if (!hover) {
    // The hover zone reaches 40 units left of the pill and 24 above it, and runs to the window's
    // right edge and down to the top of the tab strip.
    hover = pointer_.x >= pill.left - 40 && pointer_.x < app_rect_.right && pointer_.y >= pill.top - 24 &&
            pointer_.y < layout_.tab_strip.top;
  }
  status_->hold(hover);
  // With reduced motion there is no fade: the pill is either drawn fully or not drawn at all.
  if (reduced_motion_) {
    if (!status_->visible(now)) return;
    vorn_ui::status_bubble::draw_pill(scene, text, theme.colors, pill, *line, font);
    status_->painted(1.0f);
    return;
  }
  const float alpha = status_->alpha(now);
  if (alpha <= 0.0f) return;
  status_->painted(alpha);
  scene.push_opacity(alpha);
  vorn_ui::status_bubble::draw_pill(scene, text, theme.colors, pill, *line, font);
  scene.pop_layer();
}

// Returns the top-right corner for the card panel: 16 units in from the grid's right edge and
// below the column header, at least 28 scaled units down. Both card painters place their cards
// from this point.
vorn_ui::Point TabrinApp::annotation_panel_anchor() const {
  const auto& g = grid_.metrics;
  const Rect& area = layout_.grid_area;
  return Point{area.right - 16, area.top + std::max(28.0 * g.scale, g.header_line_height + g.header_padding)};
}

}  // namespace tabrin::app
