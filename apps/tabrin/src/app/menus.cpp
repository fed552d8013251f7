#include "app/menus.hpp"

#include <algorithm>
#include <array>

#include "app/shell_layout.hpp"
#include "model/sheet_tab.hpp"

namespace tabrin::app {

using vorn_ui::Rect;

std::vector<MenuEntry> format_menu_entries(const model::EffectiveSettings& settings) {
  return {{"General", 0, 0},
          {"Number", 1, 0},
          {"Currency", 2, settings.currency.byte()},
          {"Percent", 3, 0},
          {"Date", 4, static_cast<std::uint8_t>(settings.date_format)},
          {"Time", 5, static_cast<std::uint8_t>(settings.time_format)},
          {"Boolean", 6, 0},
          {"Text", 7, 0},
          {"Clear format", kCommandClearFormat, 0}};
}

std::vector<MenuEntry> toolbar_menu_entries(std::uint8_t menu, const model::EffectiveSettings& settings,
                                            bool formula_view) {
  switch (menu) {
    case kMenuFile:
      return {{"New sheet", kCommandNewSheet, 0},
              {"Import CSV", kCommandImportCsv, 0},
              {"Export CSV", kCommandExportCsv, 0},
              {"Import Excel (.xlsx)", kCommandImportXlsx, 0},
              {"Export Excel (.xlsx)", kCommandExportXlsx, 0},
              {"Import Calc (.ods)", kCommandImportOds, 0},
              {"Export Calc (.ods)", kCommandExportOds, 0}};
    case kMenuFormat:
      return format_menu_entries(settings);
    case kMenuMore:
      return {{"AutoSum", kCommandAutoSum, 0},
              {"Document settings", kCommandDocSettings, 0},
              {formula_view ? "Hide formulas" : "Show formulas", kCommandToggleFormulas, 0}};
    default:
      return {};
  }
}

double toolbar_menu_min_width(std::uint8_t menu) {
  switch (menu) {
    case kMenuFile:
      return 196;
    case kMenuFormat:
      return 160;
    case kMenuMore:
      return 190;
    default:
      return 0;
  }
}

DropdownLayout layout_dropdown(Rect window, Rect anchor, const std::vector<MenuEntry>& entries,
                               double min_width, const grid::Metrics& m) {
  const double line = m.sizes[1];
  const double step1 = m.spacing[0], step2 = m.spacing[1], step3 = m.spacing[2];
  const double h = std::max(line + step3, 30.0);
  double widest = 0;
  for (const auto& e : entries) widest = std::max(widest, m.text_width(e.label));
  double w = std::max(widest + 4 * step2, min_width);
  w = std::min(w, std::max(window.width() - 2 * step1, 1.0));
  double x = std::min(anchor.left, window.right - w - step1);
  x = std::max(x, window.left + step1);
  const double y = anchor.bottom + step1;
  DropdownLayout out;
  out.rect = Rect{x, y, x + w, y + 2 * step2 + static_cast<double>(entries.size()) * h};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double top = y + step2 + static_cast<double>(i) * h;
    out.items.push_back(MenuItem{Rect{x + step2, top, x + w - step2, top + h}, entries[i].command,
                                 entries[i].value, entries[i].label});
  }
  return out;
}

std::vector<MenuEntry> settings_chips(std::uint8_t kind) {
  std::vector<MenuEntry> out;
  switch (kind) {
    case kSettingCurrency:
      out.push_back({"Default", kind, model::Currency::absent_byte});
      for (std::uint8_t c = 0; c < model::Currency::count; ++c) {
        const auto currency = *model::Currency::from_byte(c);
        out.push_back({std::string(model::Currency::code(currency)), kind, c});
      }
      break;
    case kSettingDate:
      out = {{"Default", kind, model::date_format_absent_byte},
             {"ISO", kind, 0},
             {"US", kind, 1},
             {"EU", kind, 2},
             {"Long", kind, 3}};
      break;
    case kSettingTime:
      out = {{"Default", kind, model::time_format_absent_byte}, {"24-hour", kind, 0}, {"12-hour", kind, 1}};
      break;
    default:
      break;
  }
  return out;
}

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
  double y = s24 + s2 + s24;
  double last_y = y;
  for (std::uint8_t kind = kSettingCurrency; kind <= kSettingTime; ++kind) {
    out.row_tops.push_back(y);
    double x = xs;
    for (const auto& chip : settings_chips(kind)) {
      const double w = m.text_width(chip.label) + 2 * q;
      if (x + w > xr && x > xs) {
        x = xs;
        y += hc + gap;
      }
      out.items.push_back(MenuItem{Rect{x, y, x + w, y + hc}, kind, chip.value, chip.label});
      x += w + gap;
    }
    last_y = y;
    y += hc + s16;
  }
  const double content = last_y + hc + s24 + s0;
  const double top = (window.top + window.bottom) / 2 - (content + s24) / 2;
  out.rect = Rect{x0, top, x0 + width, top + content + s24};
  for (auto& item : out.items) item.rect = item.rect.offset(0, top);
  for (auto& t : out.row_tops) t += top;
  return out;
}

std::string tab_menu_label(std::uint32_t command) {
  using model::SheetTabMenuKind;
  static constexpr std::array kinds{SheetTabMenuKind::Rename,      SheetTabMenuKind::Duplicate,
                                    SheetTabMenuKind::InsertSheet, SheetTabMenuKind::MoveLeft,
                                    SheetTabMenuKind::MoveRight,   SheetTabMenuKind::Delete};
  if (command < kTabRename || command > kTabDelete) return {};
  return std::string(model::sheet_tab_menu_label(model::SheetTabMenuEntry{kinds[command - kTabRename], {}}));
}

TabMenuLayout layout_tab_menu(Rect window, Rect anchor, const grid::Metrics& m) {
  const double line = m.sizes[1], s0 = m.sizes[0];
  const double step1 = m.spacing[0], p = m.spacing[1], q = m.spacing[2];
  const double h = std::max(line + q, 30.0);
  double widest = 0;
  for (std::uint32_t c = kTabRename; c <= kTabDelete; ++c)
    widest = std::max(widest, m.text_width(tab_menu_label(c)));
  const double w = std::max({widest + 4 * p, 2 * p + 6 * step1 + 140, 188.0});
  double x = std::min(anchor.left, window.right - w - p);
  x = std::max(x, window.left + step1);
  const double bottom = anchor.top - step1;
  const double height = 2 * p + 6 * h + (p + s0 + step1 + 20);
  const double top = std::max(bottom - height, window.top + step1);
  TabMenuLayout out;
  out.rect = Rect{x, top, x + w, bottom};
  for (std::uint32_t i = 0; i < 6; ++i) {
    const double t = top + p + i * h;
    out.items.push_back(TabMenuItem{Rect{x + p, t, x + w - p, t + h}, kTabRename + i, 0});
  }
  const double ys = top + p + 6 * h + p + s0 + step1;
  out.swatches.push_back(TabMenuItem{Rect{x + p, ys, x + p + 20, ys + 20}, kSwatchDefault, 0});
  for (std::uint32_t i = 0; i < model::tab_color_count; ++i) {
    const double left = x + p + (i + 1) * (20 + step1);
    out.swatches.push_back(TabMenuItem{Rect{left, ys, left + 20, ys + 20}, kSwatchColour, i});
  }
  return out;
}

}  // namespace tabrin::app
