// The geometry of the toolbar's dropdown menus, the document-settings popover and the sheet-tab
// menu: pure layout from the window rectangle, an anchor and the metrics. Drawing paints these
// rectangles and event handling hits them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/metrics.hpp"
#include "model/cell_format.hpp"
#include "vorn_actions/resource.hpp"
#include "vorn_ui/geometry.hpp"

namespace tabrin::app {

// Toolbar commands besides the menus' own (see shell_layout.hpp for the others).
inline constexpr std::uint8_t kCommandNewSheet = 8;
inline constexpr std::uint8_t kCommandImportCsv = 9;
inline constexpr std::uint8_t kCommandExportCsv = 10;
inline constexpr std::uint8_t kCommandImportXlsx = 11;
inline constexpr std::uint8_t kCommandExportXlsx = 12;
inline constexpr std::uint8_t kCommandImportOds = 13;
inline constexpr std::uint8_t kCommandExportOds = 14;
inline constexpr std::uint8_t kCommandClearFormat = 16;
inline constexpr std::uint8_t kCommandToggleFormulas = 18;

// Sheet-tab menu commands and the swatch kinds.
inline constexpr std::uint32_t kTabRename = 2;
inline constexpr std::uint32_t kTabDuplicate = 3;
inline constexpr std::uint32_t kTabInsert = 4;
inline constexpr std::uint32_t kTabMoveLeft = 5;
inline constexpr std::uint32_t kTabMoveRight = 6;
inline constexpr std::uint32_t kTabDelete = 7;
inline constexpr std::uint32_t kSwatchDefault = 0;
inline constexpr std::uint32_t kSwatchColour = 1;

// Document-settings popover rows.
inline constexpr std::uint8_t kSettingCurrency = 0;
inline constexpr std::uint8_t kSettingDate = 1;
inline constexpr std::uint8_t kSettingTime = 2;

// One entry of a menu before layout.
struct MenuEntry {
  std::string label;
  std::uint8_t command = 0;
  std::uint8_t value = 0;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// A laid-out entry of a toolbar menu or a chip of the popover (command = the row's kind there).
struct MenuItem {
  vorn_ui::Rect rect;
  std::uint8_t command = 0;
  std::uint8_t value = 0;
  std::string label;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// A laid-out entry or swatch of the sheet-tab menu.
struct TabMenuItem {
  vorn_ui::Rect rect;
  std::uint32_t command = 0;  // the command, or the swatch kind
  std::uint32_t value = 0;    // the colour index of a colour swatch
  friend bool operator==(const TabMenuItem&, const TabMenuItem&) = default;
};

struct DropdownLayout {
  vorn_ui::Rect rect;
  std::vector<MenuItem> items;
};

struct PopoverLayout {
  vorn_ui::Rect rect;
  std::vector<MenuItem> items;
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
std::vector<MenuEntry> toolbar_menu_entries(std::uint8_t menu, const model::EffectiveSettings& settings,
                                            bool formula_view);
double toolbar_menu_min_width(std::uint8_t menu);

DropdownLayout layout_dropdown(vorn_ui::Rect window, vorn_ui::Rect anchor,
                               const std::vector<MenuEntry>& entries, double min_width,
                               const grid::Metrics& m);
// The chips of each row ("Default" first); the kind goes in the item's command.
std::vector<MenuEntry> settings_chips(std::uint8_t kind);
PopoverLayout layout_settings_popover(vorn_ui::Rect window, const grid::Metrics& m);
TabMenuLayout layout_tab_menu(vorn_ui::Rect window, vorn_ui::Rect anchor, const grid::Metrics& m);
// The label of a tab-menu command (2 to 7).
std::string tab_menu_label(std::uint32_t command);

// The first flattened action on the resource whose identifier is "edit".
std::optional<vorn_actions::resource::FlatAction> find_edit_action(
    const std::vector<vorn_actions::resource::FlatAction>& flat, std::string_view resource_id);

}  // namespace tabrin::app
