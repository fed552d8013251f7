// The menus and popovers of the shell: which toolbar menu, whether the document-settings popover
// and which sheet's tab menu is open, where their entries lie, and what a left press on them
// chooses. The application runs what is chosen; drawing paints the laid-out entries.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "app/commands.hpp"
#include "app/menus.hpp"
#include "app/shell_layout.hpp"
#include "grid/metrics.hpp"
#include "model/cell_format.hpp"
#include "vorn_ui/geometry.hpp"

namespace tabrin::app {

// What the menus are laid out against.
struct MenuFrame {
  vorn_ui::Rect window;
  const ShellLayout& shell;
  const grid::Metrics& metrics;
  model::EffectiveSettings settings;
  bool formula_view = false;
};

// A tab-menu entry or swatch chosen for the sheet whose tab opened the menu.
struct TabMenuPick {
  std::size_t sheet = 0;
  TabMenuCommand command;
  friend bool operator==(const TabMenuPick&, const TabMenuPick&) = default;
};

// What a left press did to the open menus.
struct MenuPress {
  std::variant<std::monostate, MenuCommand, SettingChoice, TabMenuPick> chosen;
  bool taken = false;   // the press goes no further (else on to the toolbar, the grid, ...)
  bool closed = false;  // the press closed what was open
};

class ShellMenus {
 public:
  ToolbarMenu open_menu() const { return open_menu_; }
  bool settings_popover_open() const { return settings_popover_open_; }
  const std::optional<std::size_t>& tab_menu() const { return tab_menu_; }
  bool any_open() const { return open_menu_ != ToolbarMenu::None || settings_popover_open_ || tab_menu_; }

  // Opens the menu, or closes it when it is the one open. Lay out again afterwards.
  void toggle_menu(ToolbarMenu menu);
  // Opens the popover in place of the open toolbar menu.
  void open_settings_popover();
  void open_tab_menu(std::size_t sheet);
  void close_tab_menu() { tab_menu_.reset(); }
  // Closes the toolbar menu, the popover and the tab menu, and forgets their entries.
  void close_all();

  // Places what is open: a toolbar menu under its item, the popover in the middle of the window,
  // the tab menu above its tab (above the add-sheet button when the tab is gone).
  void layout(const MenuFrame& frame);

  // A left press at `at`: the entry it chose, whether it closed the menus, whether it goes on.
  // An open toolbar menu lets a press on the toolbar band through (so that another item can
  // open its own menu) and closes on a press elsewhere outside its panel, which also goes on.
  MenuPress press(vorn_ui::Point at, vorn_ui::Rect toolbar_band);

  const std::vector<MenuItem>& menu_items() const { return menu_items_; }
  vorn_ui::Rect menu_rect() const { return menu_rect_; }
  const std::vector<SettingChip>& popover_items() const { return popover_items_; }
  vorn_ui::Rect popover_rect() const { return popover_rect_; }
  const std::vector<double>& popover_row_tops() const { return popover_row_tops_; }  // currency, date, time
  const std::vector<TabMenuItem>& tab_menu_items() const { return tab_menu_items_; }
  const std::vector<TabMenuItem>& tab_menu_swatches() const { return tab_menu_swatches_; }
  vorn_ui::Rect tab_menu_rect() const { return tab_menu_rect_; }

 private:
  // Forgets where the open menus were laid out.
  void clear_layout();
  ToolbarMenu open_menu_ = ToolbarMenu::None;
  bool settings_popover_open_ = false;
  std::optional<std::size_t> tab_menu_;  // the sheet whose tab opened the menu
  std::vector<MenuItem> menu_items_;
  vorn_ui::Rect menu_rect_;
  std::vector<SettingChip> popover_items_;
  vorn_ui::Rect popover_rect_;
  std::vector<double> popover_row_tops_;
  std::vector<TabMenuItem> tab_menu_items_;
  std::vector<TabMenuItem> tab_menu_swatches_;
  vorn_ui::Rect tab_menu_rect_;
};

}  // namespace tabrin::app
