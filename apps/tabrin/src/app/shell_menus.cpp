/*
 * Keeps track of which toolbar dropdown, settings popover and sheet-tab menu are open, keeps their
 * laid-out rectangles and routes pointer presses to them. toggle_menu, open_settings_popover,
 * open_tab_menu and close_all change what is open. layout rebuilds all geometry from a MenuFrame,
 * clearing it first, so it must run after each such change before press can hit anything new.
 * press checks the tab menu first, then the popover, then the dropdown, and the first one open
 * takes the press.
 */
#include "app/shell_menus.hpp"

#include <algorithm>

namespace tabrin::app {

// Toggling the open menu closes it; toggling another one switches to it.
void ShellMenus::toggle_menu(ToolbarMenu menu) {
  open_menu_ = open_menu_ == menu ? ToolbarMenu::None : menu;
}

// Opening the popover closes any dropdown but leaves a tab menu as it was.
void ShellMenus::open_settings_popover() {
  settings_popover_open_ = true;
  open_menu_ = ToolbarMenu::None;
}

void ShellMenus::open_tab_menu(std::size_t sheet) { tab_menu_ = sheet; }

// Also clears the geometry so that a later press cannot hit rectangles of menus that are closed.
void ShellMenus::close_all() {
  open_menu_ = ToolbarMenu::None;
  settings_popover_open_ = false;
  tab_menu_.reset();
  clear_layout();
}

void ShellMenus::clear_layout() {
  menu_items_.clear();
  menu_rect_ = {};
  popover_items_.clear();
  popover_rect_ = {};
  popover_row_tops_.clear();
  tab_menu_items_.clear();
  tab_menu_swatches_.clear();
  tab_menu_rect_ = {};
}

// The dropdown hangs under the toolbar item with the same menu. If the current layout has no such
// item, no geometry is made. Example: More is open and the toolbar widens out of compact mode, so
// More has no item and its dropdown has no rect.
void ShellMenus::layout(const MenuFrame& frame) {
  clear_layout();
  if (open_menu_ != ToolbarMenu::None) {
    const auto& toolbar = frame.shell.toolbar;
    const auto item =
        std::find_if(toolbar.begin(), toolbar.end(), [&](const ToolbarItem& t) { return t.menu == open_menu_; });
    if (item != toolbar.end()) {
      auto laid = layout_dropdown(frame.window, item->rect,
                                  toolbar_menu_entries(open_menu_, frame.settings, frame.formula_view),
                                  toolbar_menu_min_width(open_menu_), frame.metrics);
      menu_rect_ = laid.rect;
      menu_items_ = std::move(laid.items);
    }
  }
  if (settings_popover_open_) {
    auto laid = layout_settings_popover(frame.window, frame.metrics);
    popover_rect_ = laid.rect;
    popover_items_ = std::move(laid.items);
    popover_row_tops_ = std::move(laid.row_tops);
  }
  if (tab_menu_) {
    const auto& tabs = frame.shell.tabs;
    const auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const TabRect& t) { return t.sheet == *tab_menu_; });
    // A tab menu for a sheet that has no tab is anchored to the add-sheet button.
    auto laid = layout_tab_menu(frame.window, tab != tabs.end() ? tab->rect : frame.shell.add_sheet, frame.metrics);
    tab_menu_rect_ = laid.rect;
    tab_menu_items_ = std::move(laid.items);
    tab_menu_swatches_ = std::move(laid.swatches);
  }
}

// taken means the press stops at the menus; closed reports that close_all ran.
MenuPress ShellMenus::press(vorn_ui::Point at, vorn_ui::Rect toolbar_band) {
  MenuPress out;
  const auto close = [&] {
    close_all();
    out.closed = true;
  };
  // While a tab menu is open it takes every press. Items are checked before swatches, and a pick
  // closes the menu. A press inside the panel but on no item keeps it open; a press outside closes
  // it.
  if (tab_menu_) {
    out.taken = true;
    const std::size_t sheet = *tab_menu_;
    for (const auto* list : {&tab_menu_items_, &tab_menu_swatches_}) {
      for (const auto& item : *list) {
        if (!item.rect.contains(at)) continue;
        out.chosen = TabMenuPick{sheet, item.command};
        close();
        return out;
      }
    }
    if (!tab_menu_rect_.contains(at)) close();
    return out;
  }
  // A chip choice leaves the popover open, unlike a pick in the other menus.
  if (settings_popover_open_) {
    out.taken = true;
    for (const auto& chip : popover_items_) {
      if (!chip.rect.contains(at)) continue;
      out.chosen = chip.choice;
      return out;
    }
    if (!popover_rect_.contains(at)) close();
    return out;
  }
  // A press outside both the menu and the toolbar band closes the dropdown without taking the
  // press. A press in the band leaves the menu open and is not taken.
  if (open_menu_ != ToolbarMenu::None) {
    for (const auto& item : menu_items_) {
      if (!item.rect.contains(at)) continue;
      out.chosen = item.command;
      out.taken = true;
      close();
      return out;
    }
    // The panel's own margin is part of the menu: a press there does not reach what lies under it.
    if (menu_rect_.contains(at)) {
      out.taken = true;
      return out;
    }
    if (!toolbar_band.contains(at)) close();
  }
  return out;
}

}  // namespace tabrin::app
