// The geometry of the toolbar's dropdown menus, the document-settings popover and the sheet-tab
// menu: pure layout from the window rectangle, an anchor and the metrics. Drawing paints these
// rectangles and event handling hits them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands.hpp"
#include "grid/metrics.hpp"
#include "model/cell_format.hpp"
#include "vorn_actions/resource.hpp"
#include "vorn_ui/geometry.hpp"

namespace tabrin::app {

// One entry of a menu before layout.
struct MenuEntry {
  std::string label;
  MenuCommand command = ShellCommand::NewSheet;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// A laid-out entry of a toolbar menu.
struct MenuItem {
  vorn_ui::Rect rect;
  MenuCommand command = ShellCommand::NewSheet;
  std::string label;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// A laid-out chip of the document-settings popover.
struct SettingChip {
  vorn_ui::Rect rect;
  SettingChoice choice;
  std::string label;
  friend bool operator==(const SettingChip&, const SettingChip&) = default;
};

// A laid-out entry or colour swatch of the sheet-tab menu.
struct TabMenuItem {
  vorn_ui::Rect rect;
  TabMenuCommand command;
  friend bool operator==(const TabMenuItem&, const TabMenuItem&) = default;
};

struct DropdownLayout {
  vorn_ui::Rect rect;
  std::vector<MenuItem> items;
};

struct PopoverLayout {
  vorn_ui::Rect rect;
  std::vector<SettingChip> items;
  std::vector<double> row_tops;  // currency, date, time
};

struct TabMenuLayout {
  vorn_ui::Rect rect;
  std::vector<TabMenuItem> items;
  std::vector<TabMenuItem> swatches;
};

// The Format menu: the eight kinds (currency, date and time with the effective detail) and
// "Clear format".
std::vector<MenuEntry> format_menu_entries(const model::EffectiveSettings& settings);
// A toolbar menu's entries and minimum width; none for an unknown menu.
std::vector<MenuEntry> toolbar_menu_entries(ToolbarMenu menu, const model::EffectiveSettings& settings,
                                            bool formula_view);
double toolbar_menu_min_width(ToolbarMenu menu);

DropdownLayout layout_dropdown(vorn_ui::Rect window, vorn_ui::Rect anchor,
                               const std::vector<MenuEntry>& entries, double min_width,
                               const grid::Metrics& m);
// The chips of a row, "Default" first, with their labels.
std::vector<std::pair<std::string, SettingChoice>> settings_chips(SettingKind kind);
PopoverLayout layout_settings_popover(vorn_ui::Rect window, const grid::Metrics& m);
TabMenuLayout layout_tab_menu(vorn_ui::Rect window, vorn_ui::Rect anchor, const grid::Metrics& m);

// The first flattened action on the resource whose identifier is "edit".
std::optional<vorn_actions::resource::FlatAction> find_edit_action(
    const std::vector<vorn_actions::resource::FlatAction>& flat, std::string_view resource_id);

}  // namespace tabrin::app
