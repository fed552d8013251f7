// The layers above the sheet: the open toolbar menu, the document-settings popover, the sheet-tab
// menu, the tab rename field and the command palette, drawn in that order.
#include "app/overlays.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/draw_util.hpp"
#include "app/tabrin_app.hpp"
#include "model/sheet_tab.hpp"
#include "vorn_ui/surface.hpp"

namespace tabrin::app {

namespace {

using vorn_ui::Color;
using vorn_ui::Point;
using vorn_ui::Rect;

// Weight for the popover heading, the only text in these layers drawn through draw_text_weighted.
constexpr std::uint16_t kWeighted = 600;

// A label at the left of a row, vertically centred.
void draw_row_label(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text, std::string_view label,
                    Rect row, double inset, float font, Color color) {
  // The label is measured first so that its top sits half the row's spare height below the row
  // top. A 30-high row with 14-high text puts the text 8 below the top.
  const auto size = text.measure(label, font);
  text.draw_text(scene, label, Point{row.left + inset, row.top + (row.height() - size.height) / 2}, font,
                 color);
}

}  // namespace

// Draws the shadow, then the fill, then the border, each over the one before, all on one rounded
// rect of radius 10.
void draw_panel_chrome(vorn_ui::Scene& scene, const vorn_ui::Colors& colors, Rect rect) {
  const vorn_ui::RoundedRect panel{rect, 10.0};
  vorn_ui::chrome::shell::panel_shadow(scene, colors, panel);
  scene.fill_rounded_rect(panel, vorn_ui::chrome::shell::panel_ground(colors));
  scene.stroke_rounded_rect(panel, vorn_ui::chrome::shell::panel_border(colors));
}

// Hover highlight for a menu row; callers draw it before the row's label so the label stays on
// top.
void draw_selection_tier(vorn_ui::Scene& scene, const vorn_ui::Colors& colors, Rect rect) {
  scene.fill_rounded_rect(vorn_ui::RoundedRect{rect, vorn_ui::surface::kCardRadius},
                          vorn_ui::chrome::shell::selection_tier(colors));
}

// Besides drawing, this sets palette_rect_: the palette's rect for this frame, or an empty rect
// when the palette is closed.
void TabrinApp::draw_overlays(vorn_ui::Scene& scene, const vorn_ui::TextRenderer& text,
                              const vorn_ui::Theme& theme) {
  const auto& colors = theme.colors;
  // One font size and one inset, spacing[2], serve the rows of both the toolbar menu and the tab
  // menu.
  const float font = metrics_.font_sizes[1];
  const double q = metrics_.spacing[2];

  // Toolbar menu.
  if (menus_.open_menu() != ToolbarMenu::None && !menus_.menu_items().empty()) {
    draw_panel_chrome(scene, colors, menus_.menu_rect());
    for (const auto& item : menus_.menu_items()) {
      // Hover is judged against pointer_ as last recorded, one row at a time.
      if (item.rect.contains(pointer_)) draw_selection_tier(scene, colors, item.rect);
      draw_row_label(scene, text, item.label, item.rect, q, font, colors.text);
    }
  }

  // Document-settings popover.
  const std::vector<double>& row_tops = menus_.popover_row_tops();
  const Rect popover_rect = menus_.popover_rect();
  // The popover is drawn only when there are exactly three row tops, one per label below. Any
  // other count skips it whole, so row_tops[i] never runs past the vector.
  if (menus_.settings_popover_open() && row_tops.size() == 3) {
    // The scrim covers the whole app before the panel, dimming everything drawn so far, an open
    // toolbar menu included.
    vorn_ui::chrome::shell::fill_scrim(scene, colors, app_rect_);
    draw_panel_chrome(scene, colors, popover_rect);
    const double s24 = metrics_.spacing[4];
    // Row height is spacing[1] plus sizes[1], but at least 26: 8 and 14 sum to 22, so 26 is used.
    const double hc = std::max(metrics_.spacing[1] + metrics_.sizes[1], 26.0);
    text.draw_text_weighted(scene, "Document settings",
                            Point{popover_rect.left + s24, popover_rect.top + s24}, metrics_.font_sizes[2],
                            kWeighted, colors.text);
    constexpr std::array<const char*, 3> labels{"Currency", "Date", "Time"};
    for (std::size_t i = 0; i < 3; ++i) {
      const Rect row{popover_rect.left, row_tops[i], popover_rect.right,
                     row_tops[i] + hc};
      draw_row_label(scene, text, labels[i], row, s24, font, colors.muted_text);
    }
    const auto& ws = workbook_settings();
    for (const auto& chip : menus_.popover_items()) {
      // The setting's stored byte, compared with each chip's value. An unset setting maps to its
      // absent byte, so a chip holding that byte shows as on when nothing is set.
      std::uint8_t current = 0;
      switch (chip.choice.kind) {
        case SettingKind::Currency:
          current = ws.currency ? ws.currency->byte() : model::Currency::absent_byte;
          break;
        case SettingKind::Date:
          current =
              ws.date_format ? static_cast<std::uint8_t>(*ws.date_format) : model::date_format_absent_byte;
          break;
        case SettingKind::Time:
          current =
              ws.time_format ? static_cast<std::uint8_t>(*ws.time_format) : model::time_format_absent_byte;
          break;
      }
      const bool on = chip.choice.value == current;
      // An on chip gets the accent fill and no hover change; other chips are cards that react to
      // hover.
      if (on) {
        scene.fill_rounded_rect(vorn_ui::RoundedRect{chip.rect, vorn_ui::surface::kCardRadius},
                                colors.accent_chip_on());
      } else {
        vorn_ui::surface::card(scene, colors, chip.rect, chip.rect.contains(pointer_));
      }
      // Text on the accent fill uses on_accent; off chips use the normal text colour.
      draw_centred(scene, text, chip.label, chip.rect, font, on ? colors.on_accent() : colors.text);
    }
    // Built each frame from cursor_cell_format(), so the note follows the active cell while the
    // popover stays open.
    const std::string note = fmt::format("Applies to this workbook. Active cell: {}",
                                         model::CellFormat::label(cursor_cell_format()));
    const float small = metrics_.font_sizes[0];
    const auto size = text.measure(note, small);
    // Anchored to the bottom: the text's top sits s24 plus its own height above the popover's
    // bottom edge.
    text.draw_text(scene, note, Point{popover_rect.left + s24, popover_rect.bottom - s24 - size.height},
                   small, colors.muted_text);
  }

  // Sheet-tab menu.
  const std::vector<TabMenuItem>& tab_items = menus_.tab_menu_items();
  // The emptiness check also guards tab_items.back() below.
  if (menus_.tab_menu() && !tab_items.empty()) {
    const Rect tab_menu_rect = menus_.tab_menu_rect();
    draw_panel_chrome(scene, colors, tab_menu_rect);
    for (const auto& item : tab_items) {
      if (item.rect.contains(pointer_)) draw_selection_tier(scene, colors, item.rect);
      draw_row_label(scene, text, model::sheet_tab_menu_label(item.command), item.rect, q, font, colors.text);
    }
    const double p = metrics_.spacing[1];
    // The caption starts p below the last command row; the swatch rects come from menus_, not from
    // this position.
    const double colour_top = tab_items.back().rect.bottom + p;
    text.draw_text(scene, "Colour", Point{tab_menu_rect.left + p, colour_top}, metrics_.font_sizes[0],
                   colors.muted_text);
    for (const auto& swatch : menus_.tab_menu_swatches()) {
      const vorn_ui::RoundedRect round{swatch.rect, 4.0};
      // A swatch with no colour is the clearing choice: a card crossed by a line from bottom-left
      // to top-right, 4 in from the corners.
      if (!swatch.command.colour) {
        vorn_ui::surface::card(scene, colors, swatch.rect, swatch.rect.contains(pointer_));
        scene.line(Point{swatch.rect.left + 4, swatch.rect.bottom - 4},
                   Point{swatch.rect.right - 4, swatch.rect.top + 4}, colors.muted_text);
      } else {
        // The four components from tab_color become the Color's channels in order.
        const auto c = model::tab_color(*swatch.command.colour);
        scene.fill_rounded_rect(round, Color{c[0], c[1], c[2], c[3]});
        // A hovered colour swatch keeps its fill and gets a 2-wide accent outline.
        if (swatch.rect.contains(pointer_))
          scene.stroke_rounded_rect(round, colors.accent, vorn_ui::StrokeStyle{2.0, {}, 4.0});
      }
    }
  }

  // Tab rename field.
  if (tab_rename_) {
    // The layout is reapplied every frame from the tab's current rect, so the field follows its
    // tab if the strip has moved.
    tab_rename_->apply_layout_external(tab_rename_rect(tab_rename_sheet_));
    tab_rename_->draw(scene, text, theme);
  }

  // Command palette.
  if (palette_.is_open()) {
    // Dims the whole app at alpha 110 of 255 before the palette is drawn.
    scene.fill_rect(app_rect_, Color::from_rgba8(0, 0, 0, 110));
    const vorn_ui::Size size = palette_.desired_size();
    // Centred across the app: for an app spanning 0 to 1200 and a width of 600, left is 300.
    const double left = (app_rect_.left + app_rect_.right) / 2 - size.width / 2;
    // The top is 12% of the app height down, but at least 24. A height of 800 gives 96; a height
    // of 150 gives 18, so 24 is used.
    const double top = app_rect_.top + std::max(0.12 * app_rect_.height(), 24.0);
    palette_rect_ = Rect{left, top, left + size.width, top + size.height};
    palette_.draw(scene, text, theme, palette_rect_);
  } else {
    palette_rect_ = {};
  }
}

}  // namespace tabrin::app
