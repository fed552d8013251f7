/*
 * Builds the entry lists of the toolbar's File, Format and More menus and the chip lists of the
 * document-settings popover, then turns them into rectangles for the dropdowns, the popover and
 * the sheet-tab menu. The flow runs in two steps: an entry function such as toolbar_menu_entries
 * or settings_chips produces labels and commands, and a layout function places one item per entry
 * from the window rectangle, an optional anchor and the grid metrics. No state is kept between
 * calls. Each layout is recomputed from its inputs, so callers can redo it on every resize.
 */
#include "app/menus.hpp"

#include <algorithm>
#include <array>

#include "app/shell_layout.hpp"
#include "model/sheet_tab.hpp"

namespace tabrin::app {

using vorn_ui::Rect;

namespace {

// The entries of the sheet-tab menu above its colour swatches, top to bottom.
constexpr std::array kTabMenuKinds{model::SheetTabMenuKind::Rename,      model::SheetTabMenuKind::Duplicate,
                                   model::SheetTabMenuKind::InsertSheet, model::SheetTabMenuKind::MoveLeft,
                                   model::SheetTabMenuKind::MoveRight,   model::SheetTabMenuKind::Delete};

}  // namespace

// Currency, date and time take their detail from the effective settings, so the applied format
// carries the document's current choice; "Clear format" is a shell command, not an ApplyFormat.
std::vector<MenuEntry> format_menu_entries(const model::EffectiveSettings& settings) {
  using model::CellFormat;
  return {{"General", ApplyFormat{CellFormat::general()}},
          {"Number", ApplyFormat{CellFormat::number()}},
          {"Currency", ApplyFormat{CellFormat::currency(settings.currency)}},
          {"Percent", ApplyFormat{CellFormat::percent()}},
          {"Date", ApplyFormat{CellFormat::date(settings.date_format)}},
          {"Time", ApplyFormat{CellFormat::time(settings.time_format)}},
          {"Boolean", ApplyFormat{CellFormat::boolean()}},
          {"Text", ApplyFormat{CellFormat::text()}},
          {"Clear format", ShellCommand::ClearFormat}};
}

std::vector<MenuEntry> toolbar_menu_entries(ToolbarMenu menu, const model::EffectiveSettings& settings,
                                            bool formula_view) {
  // ToolbarMenu::None falls out of the switch and gets an empty list, which layout_dropdown turns
  // into an empty box.
  switch (menu) {
    case ToolbarMenu::File:
      return {{"New sheet", ShellCommand::NewSheet},
              {"Import CSV", TransferFile{Direction::Import, InterchangeFormat::Csv}},
              {"Export CSV", TransferFile{Direction::Export, InterchangeFormat::Csv}},
              {"Import Excel (.xlsx)", TransferFile{Direction::Import, InterchangeFormat::Xlsx}},
              {"Export Excel (.xlsx)", TransferFile{Direction::Export, InterchangeFormat::Xlsx}},
              {"Import Calc (.ods)", TransferFile{Direction::Import, InterchangeFormat::Ods}},
              {"Export Calc (.ods)", TransferFile{Direction::Export, InterchangeFormat::Ods}}};
    case ToolbarMenu::Format:
      return format_menu_entries(settings);
    case ToolbarMenu::More:
      return {{"AutoSum", ShellCommand::AutoSum},
              {"Document settings", ShellCommand::DocSettings},
              {formula_view ? "Hide formulas" : "Show formulas", ShellCommand::ToggleFormulas}};
    case ToolbarMenu::None:
      break;
  }
  return {};
}

// Floors for layout_dropdown's width; None gets 0, so only the label widths count.
double toolbar_menu_min_width(ToolbarMenu menu) {
  switch (menu) {
    case ToolbarMenu::File:
      return 196;
    case ToolbarMenu::Format:
      return 160;
    case ToolbarMenu::More:
      return 190;
    case ToolbarMenu::None:
      break;
  }
  return 0;
}

// Rows are max(line + step3, 30) tall. The width is the widest label plus 4*step2, raised to
// min_width, then capped to the window minus a step1 margin on each side, but never below 1. The
// box hangs step1 below the anchor and gets step2 padding above and below the rows. For example,
// with the window from 0 to 800, anchor.left 700, w 196 and step1 4, x = min(700, 800-196-4) =
// 600.
DropdownLayout layout_dropdown(Rect window, Rect anchor, const std::vector<MenuEntry>& entries,
                               double min_width, const grid::Metrics& m) {
  const double line = m.sizes[1];
  const double step1 = m.spacing[0], step2 = m.spacing[1], step3 = m.spacing[2];
  const double h = std::max(line + step3, 30.0);
  double widest = 0;
  for (const auto& e : entries) widest = std::max(widest, m.text_width(e.label));
  double w = std::max(widest + 4 * step2, min_width);
  // Capping after applying min_width means a narrow window can shrink the menu below its minimum.
  w = std::min(w, std::max(window.width() - 2 * step1, 1.0));
  double x = std::min(anchor.left, window.right - w - step1);
  // The left clamp runs last, so in a window narrower than the menu the left edge wins.
  x = std::max(x, window.left + step1);
  const double y = anchor.bottom + step1;
  DropdownLayout out;
  out.rect = Rect{x, y, x + w, y + 2 * step2 + static_cast<double>(entries.size()) * h};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double top = y + step2 + static_cast<double>(i) * h;
    out.items.push_back(
        MenuItem{Rect{x + step2, top, x + w - step2, top + h}, entries[i].command, entries[i].label});
  }
  return out;
}

// Each kind's first chip is "Default", carrying the kind's absent byte; the remaining chips carry
// the byte that SettingChoice stores for that value.
std::vector<std::pair<std::string, SettingChoice>> settings_chips(SettingKind kind) {
  std::vector<std::pair<std::string, SettingChoice>> out;
  const auto chip = [&](std::string label, std::uint8_t value) {
    out.emplace_back(std::move(label), SettingChoice{kind, value});
  };
  switch (kind) {
    case SettingKind::Currency:
      chip("Default", model::Currency::absent_byte);
      // This loop relies on from_byte yielding a currency for every byte below count, because it
      // dereferences the result unchecked.
      for (std::uint8_t c = 0; c < model::Currency::count; ++c)
        chip(std::string(model::Currency::code(*model::Currency::from_byte(c))), c);
      break;
    case SettingKind::Date:
      chip("Default", model::date_format_absent_byte);
      for (const auto style : {model::DateFormat::Iso, model::DateFormat::Us, model::DateFormat::Eu,
                               model::DateFormat::Long})
        chip(std::string(model::date_format_name(style)), static_cast<std::uint8_t>(style));
      break;
    case SettingKind::Time:
      chip("Default", model::time_format_absent_byte);
      chip("24-hour", static_cast<std::uint8_t>(model::TimeFormat::H24));
      chip("12-hour", static_cast<std::uint8_t>(model::TimeFormat::H12));
      break;
  }
  return out;
}

// The width is window width minus 2*s16, capped at 440, then raised to 300, so 300 wins even in a
// narrower window. Chips start after a column as wide as the widest row label, and the rows wrap
// at xr.
PopoverLayout layout_settings_popover(Rect window, const grid::Metrics& m) {
  const double line = m.sizes[1], s0 = m.sizes[0], s2 = m.sizes[2];
  const double p = m.spacing[1], q = m.spacing[2], s16 = m.spacing[3], s24 = m.spacing[4];
  const double width = std::max(std::min(window.width() - 2 * s16, 440.0), 300.0);
  const double x0 = (window.left + window.right) / 2 - width / 2;
  const double hc = std::max(p + line, 26.0);
  const double gap = p;
  const double lw = std::max({m.text_width("Currency"), m.text_width("Date"), m.text_width("Time")});
  const double xs = x0 + s24 + lw + s16;
  const double xr = x0 + width - s24;

  PopoverLayout out;
  // Rows are first laid out as if the popover's top were 0, then shifted once the total height is
  // known.
  double y = s24 + s2 + s24;
  double last_y = y;
  for (const SettingKind kind : kSettingKinds) {
    out.row_tops.push_back(y);
    double x = xs;
    for (auto& [label, choice] : settings_chips(kind)) {
      const double w = m.text_width(label) + 2 * q;
      // A chip wraps only if it is not the first on its line, so an overlong chip stays put
      // instead of wrapping forever.
      if (x + w > xr && x > xs) {
        x = xs;
        y += hc + gap;
      }
      out.items.push_back(SettingChip{Rect{x, y, x + w, y + hc}, choice, std::move(label)});
      x += w + gap;
    }
    // This is the top of the last chip line of this row; after the loop it measures the content
    // height.
    last_y = y;
    y += hc + s16;
  }
  const double content = last_y + hc + s24 + s0;
  // This centres the popover vertically in the window.
  const double top = (window.top + window.bottom) / 2 - (content + s24) / 2;
  out.rect = Rect{x0, top, x0 + width, top + content + s24};
  for (auto& item : out.items) item.rect = item.rect.offset(0, top);
  for (auto& t : out.row_tops) t += top;
  return out;
}

// The menu opens upward. Its bottom sits step1 above the anchor, its top is clamped to step1 below
// the window's top, and it holds six command rows followed by a strip of 20-unit swatches.
TabMenuLayout layout_tab_menu(Rect window, Rect anchor, const grid::Metrics& m) {
  const double line = m.sizes[1], s0 = m.sizes[0];
  const double step1 = m.spacing[0], p = m.spacing[1], q = m.spacing[2];
  const double h = std::max(line + q, 30.0);
  double widest = 0;
  for (const auto kind : kTabMenuKinds)
    widest = std::max(widest, m.text_width(model::sheet_tab_menu_label(TabMenuCommand{kind, {}})));
  const double w = std::max({widest + 4 * p, 2 * p + 6 * step1 + 140, 188.0});
  double x = std::min(anchor.left, window.right - w - p);
  x = std::max(x, window.left + step1);
  const double bottom = anchor.top - step1;
  // The height is 2*p padding, six rows, and the swatch band p + s0 + step1 + 20.
  const double height = 2 * p + 6 * h + (p + s0 + step1 + 20);
  const double top = std::max(bottom - height, window.top + step1);
  TabMenuLayout out;
  out.rect = Rect{x, top, x + w, bottom};
  double t = top + p;
  for (const auto kind : kTabMenuKinds) {
    out.items.push_back(TabMenuItem{Rect{x + p, t, x + w - p, t + h}, TabMenuCommand{kind, {}}});
    t += h;
  }
  // This offset matches the swatch band counted in the height.
  const double ys = top + p + 6 * h + p + s0 + step1;
  out.swatches.push_back(
      TabMenuItem{Rect{x + p, ys, x + p + 20, ys + 20}, TabMenuCommand{model::SheetTabMenuKind::Colour, {}}});
  for (std::uint32_t i = 0; i < model::tab_color_count; ++i) {
    // Colour i takes slot i+1, because slot 0 holds the default swatch added just above.
    const double left = x + p + (i + 1) * (20 + step1);
    out.swatches.push_back(
        TabMenuItem{Rect{left, ys, left + 20, ys + 20}, TabMenuCommand{model::SheetTabMenuKind::Colour, i}});
  }
  return out;
}

}  // namespace tabrin::app
