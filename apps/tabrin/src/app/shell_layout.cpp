/*
 * Computes the shell's rectangles from the app rect and the grid metrics: the toolbar band at the
 * top, the formula row below it, the tab strip at the bottom and the grid area filling the space
 * between. Toolbar items are placed left to right and switch to a compact File, Format, More set
 * when the scale is above 1 on a narrow band or when the full set does not fit. The formula row
 * holds the name box, the fx button and the formula bar. Each sheet gets a tab, followed by the
 * add-sheet button.
 */
#include "app/shell_layout.hpp"

#include <algorithm>
#include <array>

namespace tabrin::app {

// The same labelling is used to measure the full item set and to place items, so measured and
// placed widths agree.
std::string toolbar_label(std::string_view text, bool opens_menu) {
  std::string label(text);
  if (opens_menu) label += " \xE2\x96\xBE";  // U+25BE
  return label;
}

ShellLayout layout_shell(vorn_ui::Rect app, const grid::Metrics& m, const std::vector<std::string>& sheet_names) {
  using vorn_ui::Rect;
  const double x0 = app.left, y0 = app.top, x1 = app.right, y1 = app.bottom;
  // Reads sizes[1] to sizes[4] and spacing[0] to spacing[2], so the metrics must hold at least
  // that many entries.
  const double size2 = m.sizes[1], size3 = m.sizes[2], size4 = m.sizes[3], size5 = m.sizes[4];
  const double step1 = m.spacing[0], step2 = m.spacing[1], step3 = m.spacing[2];

  ShellLayout out;
  // Shared height of toolbar items, tabs and the add-sheet button, never below 32 scaled. Example:
  // scale 1, size2 20, step3 8 gives max(28, 32) = 32.
  const double h = std::max(size2 + step3, 32.0 * m.scale);
  out.row_height = h;
  // The band is at least 44 units tall whatever the scale; the items are centred in it.
  out.toolbar_band = Rect{x0, y0, x1, y0 + std::max(step3 + h, 44.0)};
  const double formula_height = std::max(size3 + step2, 32.0 * m.scale) + 2 * step1;
  out.formula_row = Rect{x0, out.toolbar_band.bottom, x1, out.toolbar_band.bottom + formula_height};
  // The tab strip is anchored to the bottom edge and is the row height plus step1 plus 2 tall.
  out.tab_strip = Rect{x0, y1 - (h + step1 + 2), x1, y1};
  out.grid_area = Rect{x0, out.formula_row.bottom, x1, out.tab_strip.top};

  // Toolbar items.
  struct Spec {
    const char* label;
    ToolbarMenu menu;
    std::optional<MenuCommand> command;
  };
  const std::array<Spec, 4> items{{{"File", ToolbarMenu::File, std::nullopt},
                                   {"Format", ToolbarMenu::Format, std::nullopt},
                                   {"\xCE\xA3 Sum", ToolbarMenu::None, ShellCommand::AutoSum},
                                   {"Doc settings", ToolbarMenu::None, ShellCommand::DocSettings}}};
  // Total padded width of all four full labels. The gaps between items are not included when it is
  // compared to the band width.
  double total = 0;
  for (const auto& item : items)
    total += m.padded_text_width(toolbar_label(item.label, item.menu != ToolbarMenu::None));
  const double band_width = out.toolbar_band.width();
  // Example: at scale 1.5 a 700-wide band is compact even if every item would fit.
  out.compact = (m.scale > 1.0 && band_width < 720.0) || band_width - 2 * step2 < total;
  const double item_top = out.toolbar_band.top + (out.toolbar_band.height() - h) / 2;
  double x = x0 + step2;
  // Each placed item advances x by its own width plus one step2 gap.
  const auto place = [&](std::string label, ToolbarMenu menu, std::optional<MenuCommand> command) {
    const double w = m.padded_text_width(toolbar_label(label, menu != ToolbarMenu::None));
    out.toolbar.push_back(ToolbarItem{Rect{x, item_top, x + w, item_top + h}, std::move(label), menu, command});
    x += w + step2;
  };
  // The compact set drops the Sum and Doc settings commands, and none of its three items carries a
  // command.
  if (out.compact) {
    place(items[0].label, items[0].menu, std::nullopt);
    place(items[1].label, items[1].menu, std::nullopt);
    place("More", ToolbarMenu::More, std::nullopt);
  } else {
    for (const auto& item : items) place(item.label, item.menu, item.command);
  }

  // Formula row.
  const Rect row = out.formula_row.inset(0, step1, 0, step1);
  // The name box is at least 92 units wide.
  const double name_width = std::max(2 * step2 + size5, 92.0);
  out.name_box = Rect{x0 + step2, row.top, x0 + step2 + name_width, row.bottom};
  out.fx_button = Rect{out.name_box.right, row.top, out.name_box.right + 2 * step2 + size4, row.bottom};
  // The formula bar runs to step2 short of the right edge. Its right side never falls left of the
  // fx button, so its width is never negative.
  out.formula_bar = Rect{out.fx_button.right, row.top, std::max(out.fx_button.right, x1 - step2), row.bottom};

  // Tabs and the add-sheet button.
  const double r = m.relative_scale();
  const double tab_top = out.tab_strip.top + step1;
  double tx = out.tab_strip.left + step2;
  for (std::size_t i = 0; i < sheet_names.size(); ++i) {
    // Example: with r = 1, a name 40 wide and step3 8, the width is 56 and is clamped up to 64.
    // Long names stop at 180 * r.
    const double w = std::clamp(m.text_width(sheet_names[i]) + 2 * step3, 64.0 * r, 180.0 * r);
    out.tabs.push_back(TabRect{Rect{tx, tab_top, tx + w, tab_top + h}, i});
    tx += w + step1;
  }
  // A square button h on a side, one step1 after the last tab, or at the strip's left padding when
  // there are no sheets.
  out.add_sheet = Rect{tx, tab_top, tx + h, tab_top + h};
  return out;
}

}  // namespace tabrin::app
