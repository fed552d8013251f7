// The regions of the window: the toolbar band with its items, the formula row (name box, fx
// button, formula bar), the grid area and the tab strip with one rectangle per sheet tab and the
// add-sheet button. Pure geometry from the window rectangle, the metrics and the sheet names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "grid/metrics.hpp"
#include "vorn_ui/geometry.hpp"

namespace tabrin::app {

struct ToolbarItem {
  vorn_ui::Rect rect;
  std::string label;         // without the menu marker
  ToolbarMenu menu = ToolbarMenu::None;  // the menu it opens
  std::optional<MenuCommand> command;    // the command it runs when it opens no menu
  friend bool operator==(const ToolbarItem&, const ToolbarItem&) = default;
};

struct TabRect {
  vorn_ui::Rect rect;
  std::size_t sheet = 0;
  friend bool operator==(const TabRect&, const TabRect&) = default;
};

struct ShellLayout {
  vorn_ui::Rect toolbar_band;
  vorn_ui::Rect formula_row;
  vorn_ui::Rect grid_area;
  vorn_ui::Rect tab_strip;
  vorn_ui::Rect name_box;
  vorn_ui::Rect fx_button;
  vorn_ui::Rect formula_bar;
  vorn_ui::Rect add_sheet;
  double row_height = 0;  // toolbar items and tabs
  bool compact = false;
  std::vector<ToolbarItem> toolbar;
  std::vector<TabRect> tabs;
  friend bool operator==(const ShellLayout&, const ShellLayout&) = default;
};

// "{} ▾" for an item that opens a menu, else the text.
std::string toolbar_label(std::string_view text, bool opens_menu);

ShellLayout layout_shell(vorn_ui::Rect app, const grid::Metrics& metrics, const std::vector<std::string>& sheet_names);

}  // namespace tabrin::app
