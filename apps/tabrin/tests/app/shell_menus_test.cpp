// The menus part on its own: what opens and closes what, and what a press chooses or lets through.
#include "app/shell_menus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabrin::app {
namespace {

using vorn_ui::Point;
using vorn_ui::Rect;

// Tests ShellMenus on its own against a shell laid out for a 1280x800 window with two tabs,
// "Budget" and "Sales". Each test opens something through toggle_menu, open_settings_popover or
// open_tab_menu, then calls layout before reading any rects or item lists. The press table checks
// four things for a press at a point: what it chooses, whether it is taken, whether it closes a
// menu, and what is left open.
constexpr Rect kWindow{0, 0, 1280, 800};

// Each test gets fresh metrics and shell, and a ShellMenus with nothing open.
struct MenusFixture : ::testing::Test {
  grid::Metrics metrics;
  ShellLayout shell = layout_shell(kWindow, metrics, {"Budget", "Sales"});
  ShellMenus menus;

  // Call this after every open or toggle and before reading items or rects; the tests read them
  // only after it.
  void layout() { menus.layout(MenuFrame{kWindow, shell, metrics, model::EffectiveSettings{}, false}); }
  // Looks up the toolbar item that carries the given menu. A miss records a failure but returns an
  // empty rect, so the rest of the test still runs.
  Rect toolbar_item(ToolbarMenu menu) const {
    for (const auto& item : shell.toolbar)
      if (item.menu == menu) return item.rect;
    ADD_FAILURE() << "no toolbar item for the menu";
    return {};
  }
  // Midpoint of r: for example, a rect from (0, 0) to (1280, 800) gives (640, 400).
  static Point centre(Rect r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
};

TEST_F(MenusFixture, OpeningOneThingClosesOrKeepsTheOthers) {
  menus.toggle_menu(ToolbarMenu::File);
  layout();
  EXPECT_EQ(menus.open_menu(), ToolbarMenu::File);
  EXPECT_EQ(menus.menu_items().size(), 7u);
  // Toggling a different menu switches to it. Toggling the open one again, a few lines below,
  // closes it and empties its items.
  menus.toggle_menu(ToolbarMenu::Format);
  layout();
  EXPECT_EQ(menus.open_menu(), ToolbarMenu::Format);
  EXPECT_EQ(menus.menu_items().size(), 9u);
  menus.toggle_menu(ToolbarMenu::Format);
  layout();
  EXPECT_EQ(menus.open_menu(), ToolbarMenu::None);
  EXPECT_TRUE(menus.menu_items().empty());
  EXPECT_FALSE(menus.any_open());

  // The popover takes the toolbar menu's place; the tab menu opens beside them.
  menus.toggle_menu(ToolbarMenu::File);
  // With File open, opening the popover replaces the toolbar menu (None below), while the tab menu
  // opens alongside it.
  menus.open_settings_popover();
  menus.open_tab_menu(1);
  layout();
  EXPECT_EQ(menus.open_menu(), ToolbarMenu::None);
  EXPECT_TRUE(menus.settings_popover_open());
  EXPECT_EQ(menus.popover_row_tops().size(), 3u);
  EXPECT_EQ(menus.tab_menu_items().size(), 6u);
  menus.close_all();
  EXPECT_FALSE(menus.any_open());
  EXPECT_TRUE(menus.popover_items().empty());
  EXPECT_TRUE(menus.tab_menu_items().empty());
  EXPECT_TRUE(menus.tab_menu_swatches().empty());
}

TEST_F(MenusFixture, TabMenuHangsFromTheAddButtonWhenItsTabIsGone) {
  // Tab 7 is past the two tabs laid out, so the menu hangs above the add-sheet button, its bottom
  // one spacing[0] above that button's top.
  menus.open_tab_menu(7);
  layout();
  EXPECT_DOUBLE_EQ(menus.tab_menu_rect().bottom, shell.add_sheet.top - metrics.spacing[0]);
}

TEST_F(MenusFixture, PressesChooseCloseOrPassThrough) {
  using Chosen = decltype(MenuPress{}.chosen);
  // taken means the press was consumed, closed means it shut a menu, and still_open is any_open()
  // afterwards.
  struct Case {
    const char* name;
    void (*open)(ShellMenus&);
    Point (*where)(const MenusFixture&);  // where the press lands
    Chosen chosen;
    bool taken, closed, still_open;
  };
  const auto file = [](ShellMenus& m) { m.toggle_menu(ToolbarMenu::File); };
  const auto popover = [](ShellMenus& m) { m.open_settings_popover(); };
  const auto tab_menu = [](ShellMenus& m) { m.open_tab_menu(1); };
  // Outside presses differ by what is open. The toolbar band is let through and File stays open.
  // Elsewhere, a toolbar menu closes without taking the press, while the popover and tab menu take
  // it and close.
  const Case cases[] = {
      {"menu entry", file, [](const MenusFixture& f) { return centre(f.menus.menu_items()[2].rect); },
       MenuCommand{TransferFile{Direction::Export, InterchangeFormat::Csv}}, true, true, false},
      {"menu margin", file,
       [](const MenusFixture& f) { return Point{f.menus.menu_rect().left + 1, f.menus.menu_rect().top + 1}; },
       std::monostate{}, true, false, true},
      {"toolbar band", file, [](const MenusFixture& f) { return centre(f.toolbar_item(ToolbarMenu::Format)); },
       std::monostate{}, false, false, true},
      {"menu, elsewhere", file, [](const MenusFixture&) { return Point{600, 500}; }, std::monostate{}, false, true,
       false},
      {"popover chip", popover, [](const MenusFixture& f) { return centre(f.menus.popover_items()[1].rect); },
       SettingChoice{SettingKind::Currency, 0}, true, false, true},
      {"popover, inside", popover,
       [](const MenusFixture& f) { return Point{f.menus.popover_rect().left + 2, f.menus.popover_rect().top + 2}; },
       std::monostate{}, true, false, true},
      {"popover, outside", popover, [](const MenusFixture&) { return Point{2, 2}; }, std::monostate{}, true, true,
       false},
      {"tab entry", tab_menu, [](const MenusFixture& f) { return centre(f.menus.tab_menu_items()[4].rect); },
       TabMenuPick{1, TabMenuCommand{model::SheetTabMenuKind::MoveRight, std::nullopt}}, true, true, false},
      {"tab swatch", tab_menu, [](const MenusFixture& f) { return centre(f.menus.tab_menu_swatches()[3].rect); },
       TabMenuPick{1, TabMenuCommand{model::SheetTabMenuKind::Colour, 2u}}, true, true, false},
      {"tab default swatch", tab_menu,
       [](const MenusFixture& f) { return centre(f.menus.tab_menu_swatches()[0].rect); },
       TabMenuPick{1, TabMenuCommand{model::SheetTabMenuKind::Colour, std::nullopt}}, true, true, false},
      {"tab menu, outside", tab_menu, [](const MenusFixture&) { return Point{2, 2}; }, std::monostate{}, true, true,
       false},
      {"nothing open", [](ShellMenus&) {}, [](const MenusFixture&) { return Point{600, 500}; }, std::monostate{},
       false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first so nothing left open by the previous case changes this one.
    menus.close_all();
    c.open(menus);
    layout();
    // The toolbar band is passed in so a press inside it can be let through rather than closing
    // the menu.
    const MenuPress press = menus.press(c.where(*this), shell.toolbar_band);
    EXPECT_EQ(press.chosen, c.chosen);
    EXPECT_EQ(press.taken, c.taken);
    EXPECT_EQ(press.closed, c.closed);
    EXPECT_EQ(menus.any_open(), c.still_open);
  }
}

}  // namespace
}  // namespace tabrin::app
