// Menus, the settings popover and the tab menu: their geometry, what a press on them runs, and
// every toolbar, tab and card command with its status (or the refusal's message).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "app/client_operations.hpp"
#include "app/launch.hpp"
#include "app/menus.hpp"
#include "doc/reader.hpp"
#include "interaction_util.hpp"
#include "vorn_ui/requests.hpp"

namespace tabrin::app {
namespace {

using namespace testing;
using model::CellFormat;
using vorn_ui::Rect;
using Kind = model::SheetTabMenuKind;

// Every tab-menu command except a colour swatch carries no colour, so this helper leaves the
// colour empty and only the kind varies.
TabMenuCommand tab_entry(Kind kind) { return TabMenuCommand{kind, std::nullopt}; }

// Rects read as left, top, right, bottom. The File menu drops 4 below its anchor (38 + 4 = 42).
// Each row is 30 high and inset 8 on every side, so item 0 spans 8 + 8 = 16 to 204 − 8 = 196
// across and 42 + 8 = 50 to 80 down. The height is therefore 16 + 7 × 30 = 226.
TEST(MenuGeometry, DropdownsKeepTheirMinimumWidthRowsAndWindowMargin) {
  const grid::Metrics m;  // default metrics: labels estimated
  const Rect window{0, 0, 1280, 800};
  const Rect anchor{8, 6, 70, 38};
  // The fourth argument, 196, is the minimum menu width. The empty settings and `false` only shape
  // entries of the Format and More menus.
  const auto file = layout_dropdown(window, anchor, toolbar_menu_entries(ToolbarMenu::File, {}, false), 196, m);
  EXPECT_DOUBLE_EQ(file.rect.width(), 196);
  EXPECT_DOUBLE_EQ(file.rect.left, 8);
  EXPECT_DOUBLE_EQ(file.rect.top, 42);
  ASSERT_EQ(file.items.size(), 7u);
  EXPECT_DOUBLE_EQ(file.rect.height(), 16 + 7 * 30);
  EXPECT_EQ(file.items[0].rect, (Rect{16, 50, 196, 80}));
  EXPECT_EQ(file.items[6].label, "Export Calc (.ods)");
  EXPECT_EQ(file.items[6].command, (MenuCommand{TransferFile{Direction::Export, InterchangeFormat::Ods}}));

  // A narrow window: the menu is the window less 8, kept 4 from the left edge.
  const auto narrow = layout_dropdown(Rect{0, 0, 150, 400}, Rect{100, 6, 140, 38},
                                      toolbar_menu_entries(ToolbarMenu::File, {}, false), 196, m);
  // The window is 150 wide, too narrow for the 196 minimum, so the width becomes 150 − 8 = 142 and
  // the menu is pushed left to x = 4 even though its anchor starts at 100.
  EXPECT_DOUBLE_EQ(narrow.rect.width(), 142);
  EXPECT_DOUBLE_EQ(narrow.rect.left, 4);

  // A label wider than the minimum widens the menu.
  const auto wide = layout_dropdown(window, anchor, {{std::string(40, 'W'), ShellCommand::NewSheet}}, 196, m);
  // The menu width follows the estimated label width from the metrics plus 32, so the test
  // measures with the same metrics rather than a fixed number.
  EXPECT_DOUBLE_EQ(wide.rect.width(), m.text_width(std::string(40, 'W')) + 32);

  // The third argument says whether formulas are currently shown, and it flips the third More
  // entry's label between Hide and Show.
  const auto more = toolbar_menu_entries(ToolbarMenu::More, {}, true);
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[2].label, "Hide formulas");
  EXPECT_EQ(toolbar_menu_entries(ToolbarMenu::More, {}, false)[2].label, "Show formulas");
  const model::EffectiveSettings settings{model::Currency::EUR, model::DateFormat::Long,
                                          model::TimeFormat::H12};
  // The Format entries take the workbook's effective settings. EUR fills the Currency entry, and
  // the Long date and H12 time choices fill the Date and Time entries with their format variants.
  const auto format = toolbar_menu_entries(ToolbarMenu::Format, settings, false);
  ASSERT_EQ(format.size(), 9u);
  EXPECT_EQ(format[2], (MenuEntry{"Currency", ApplyFormat{CellFormat::currency(model::Currency::EUR)}}));
  EXPECT_EQ(format[4], (MenuEntry{"Date", ApplyFormat{CellFormat{model::FormatKind::Date, 3}}}));
  EXPECT_EQ(format[5], (MenuEntry{"Time", ApplyFormat{CellFormat{model::FormatKind::Time, 1}}}));
  EXPECT_EQ(format[8], (MenuEntry{"Clear format", ShellCommand::ClearFormat}));
}

// In both windows the popover is centred on both axes. The 1280-wide window gets 440, and the
// 320-wide window gets only 300.
TEST(MenuGeometry, SettingsPopoverIsCentredAndItsCurrencyRowWraps) {
  const grid::Metrics m;
  // Each pair is the window width and the popover width expected in it.
  for (const auto& [width, expected] : {std::pair{1280.0, 440.0}, std::pair{320.0, 300.0}}) {
    const auto p = layout_settings_popover(Rect{0, 0, width, 800}, m);
    EXPECT_DOUBLE_EQ(p.rect.width(), expected);
    EXPECT_DOUBLE_EQ((p.rect.left + p.rect.right) / 2, width / 2);
    EXPECT_DOUBLE_EQ((p.rect.top + p.rect.bottom) / 2, 400);
  }
  // Every chip must end at least 24 inside the popover's right edge. The 1e-9 absorbs
  // floating-point rounding in the wrap arithmetic.
  const auto p = layout_settings_popover(Rect{0, 0, 1280, 800}, m);
  ASSERT_EQ(p.row_tops.size(), 3u);
  std::vector<double> currency_tops;
  for (const auto& chip : p.items) {
    EXPECT_LE(chip.rect.right, p.rect.right - 24 + 1e-9) << chip.label;
    if (chip.choice.kind == SettingKind::Currency) currency_tops.push_back(chip.rect.top);
  }
  // There are ten currency chips, "Default" first. Its value is the absent byte, which is what
  // clears the setting.
  ASSERT_EQ(currency_tops.size(), 10u);
  EXPECT_EQ(p.items[0].label, "Default");
  EXPECT_EQ(p.items[0].choice.value, model::Currency::absent_byte);
  EXPECT_DOUBLE_EQ(currency_tops.front(), p.row_tops[0]);
  // A later currency chip sitting lower than the first proves the row wrapped onto more lines.
  EXPECT_GT(currency_tops.back(), currency_tops.front()) << "the currency chips wrap";
  // The date row starts on its own line below the wrapped currencies; time after it.
  const auto first_of = [&](SettingKind kind) {
    return *std::find_if(p.items.begin(), p.items.end(),
                         [&](const SettingChip& i) { return i.choice.kind == kind; });
  };
  // The first Date and Time chips start exactly at the second and third row tops. The date row
  // must lie below the last wrapped currency line.
  EXPECT_DOUBLE_EQ(first_of(SettingKind::Date).rect.top, p.row_tops[1]);
  EXPECT_GT(p.row_tops[1], currency_tops.back());
  EXPECT_EQ(first_of(SettingKind::Date).label, "Default");
  EXPECT_EQ(first_of(SettingKind::Time).choice.value, model::time_format_absent_byte);
  EXPECT_DOUBLE_EQ(first_of(SettingKind::Time).rect.top, p.row_tops[2]);
}

// The sample workbook has two tabs, and tab 1 is the second one.
TEST(MenuGeometry, TabMenuOpensAboveItsTab) {
  Harness h = Harness::sample();
  const Rect tab = h.app->shell_layout().tabs[1].rect;
  h.app->open_tab_menu(1);
  const Rect menu = h.app->menus().tab_menu_rect();
  // The menu's bottom sits 4 above the tab's top, and its left edge lines up with the tab.
  EXPECT_DOUBLE_EQ(menu.bottom, tab.top - 4);
  EXPECT_DOUBLE_EQ(menu.left, tab.left);
  EXPECT_GE(menu.width(), 188);
  // Six command rows come first. The seven colour swatches are laid out below the last row and
  // must stay inside the menu.
  ASSERT_EQ(h.app->menus().tab_menu_items().size(), 6u);
  EXPECT_EQ(h.app->menus().tab_menu_items()[0].command.kind, model::SheetTabMenuKind::Rename);
  EXPECT_DOUBLE_EQ(h.app->menus().tab_menu_items()[0].rect.top, menu.top + 8);
  ASSERT_EQ(h.app->menus().tab_menu_swatches().size(), 7u);
  // Swatch 0 carries no colour, so pressing it clears the tab colour. Swatch 6 carries colour 5.
  EXPECT_EQ(h.app->menus().tab_menu_swatches()[0].command,
            (TabMenuCommand{model::SheetTabMenuKind::Colour, std::nullopt}));
  EXPECT_EQ(h.app->menus().tab_menu_swatches()[6].command.colour, 5u);
  EXPECT_LE(h.app->menus().tab_menu_swatches()[6].rect.right, menu.right);
  EXPECT_GT(h.app->menus().tab_menu_swatches()[0].rect.top, h.app->menus().tab_menu_items()[5].rect.bottom);

  // The rename field starts at the tab and is at least 150 wide.
  const Rect rename = h.app->tab_rename_rect(1);
  EXPECT_DOUBLE_EQ(rename.left, tab.left);
  // The 150-unit minimum is scaled by the metrics' relative scale, so the check holds at any UI
  // scale.
  EXPECT_GE(rename.right, std::max(tab.right, tab.left + 150 * h.app->metrics().relative_scale()));
}

TEST(MenuPresses, ToolbarItemsOpenAndCloseTheirMenusAndEntriesRunTheirCommands) {
  Harness h = Harness::sample();
  // The lambda finds a toolbar item's rect by its menu. It returns an empty Rect when no toolbar
  // item opens that menu.
  const auto item = [&](ToolbarMenu menu) {
    for (const auto& t : h.app->shell_layout().toolbar)
      if (t.menu == menu) return t.rect;
    return Rect{};
  };
  ASSERT_TRUE(send(h, press(centre(item(ToolbarMenu::File)))));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::File);
  EXPECT_EQ(h.app->menus().menu_items().size(), 7u);
  // The dropdown opens 4 below the pressed toolbar item.
  EXPECT_DOUBLE_EQ(h.app->menus().menu_rect().top, item(ToolbarMenu::File).bottom + 4);
  // Hovering repaints; the panel's margin keeps the press.
  send(h, vorn_ui::PointerMoved{centre(h.app->menus().menu_items()[0].rect)});
  const auto selection = h.app->grid().selection_label();
  // This press lands 2 inside the panel's top-left corner, in its margin rather than on an item.
  // `send` must report the press as consumed, the menu stays open, and the grid selection is
  // unchanged, so nothing reached the grid.
  EXPECT_TRUE(send(h, press({h.app->menus().menu_rect().left + 2, h.app->menus().menu_rect().top + 2})));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::File);
  EXPECT_EQ(h.app->grid().selection_label(), selection);
  // The same item closes it; another item switches.
  send(h, press(centre(item(ToolbarMenu::File))));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);
  send(h, press(centre(item(ToolbarMenu::File))));
  send(h, press(centre(item(ToolbarMenu::Format))));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::Format);
  // A press outside the menu and the toolbar closes it and goes on to the grid.
  send(h, press(cell_centre(h, "J20")));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);
  EXPECT_EQ(h.app->grid().selection_label(), "J20");
  // An entry closes the menu and runs: New sheet.
  send(h, press(centre(item(ToolbarMenu::File))));
  // Entry 0 of the File menu adds a sheet. The sample's two sheets become three.
  send(h, press(centre(h.app->menus().menu_items()[0].rect)));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);
  EXPECT_EQ(h.app->sheet_names().size(), 3u);
  EXPECT_EQ(h.app->status(), "Added sheet");
}

TEST(MenuPresses, SettingsPopoverChipsSetTheWorkbookSettings) {
  Harness h = Harness::sample();
  // Running DocSettings as a toolbar command opens the popover directly, without any press.
  h.app->run_toolbar_command(h.doc(), ShellCommand::DocSettings);
  ASSERT_TRUE(h.app->menus().settings_popover_open());
  // The lambda finds a chip by kind and label. A missing chip is recorded as a test failure and
  // yields an empty Rect, so the test continues.
  const auto chip = [&](SettingKind kind, const char* label) {
    for (const auto& i : h.app->menus().popover_items())
      if (i.choice.kind == kind && i.label == label) return i.rect;
    ADD_FAILURE() << label;
    return Rect{};
  };
  send(h, press(centre(chip(SettingKind::Currency, "EUR"))));
  send(h, press(centre(chip(SettingKind::Date, "Long"))));
  // Pressing chips leaves the popover open so several settings can be changed in turn.
  EXPECT_TRUE(h.app->menus().settings_popover_open());
  auto settings = doc::doc_settings(h.doc());
  EXPECT_EQ(settings.currency, model::Currency::EUR);
  EXPECT_EQ(settings.date_format, model::DateFormat::Long);
  EXPECT_EQ(h.app->effective_currency(), model::Currency::EUR);
  // "Default" clears the currency. The date format stays Long because each chip press sends all
  // three choices, with the untouched ones unchanged.
  send(h, press(centre(chip(SettingKind::Currency, "Default"))));
  settings = doc::doc_settings(h.doc());
  EXPECT_FALSE(settings.currency);
  EXPECT_EQ(settings.date_format, model::DateFormat::Long) << "all three choices are sent";
  // A press outside closes it.
  send(h, press({2, 2}));
  EXPECT_FALSE(h.app->menus().settings_popover_open());
}

TEST(ToolbarCommands, EachCommandAndItsStatus) {
  Harness h = Harness::sample();
  // J20:K21 is a 2 × 2 range. The status names the range, and all four cells receive the format.
  select(h, "J20", "K21");
  h.app->run_toolbar_command(h.doc(), ApplyFormat{CellFormat::currency(model::Currency::GBP)});
  const CellFormat gbp = CellFormat::currency(model::Currency::GBP);
  EXPECT_EQ(h.app->status(), fmt::format("Applied {} to J20:K21", CellFormat::label(gbp)));
  for (const char* ref : {"J20", "K20", "J21", "K21"}) EXPECT_EQ(h.format(ref), gbp) << ref;
  h.app->run_toolbar_command(h.doc(), ShellCommand::ClearFormat);
  EXPECT_EQ(h.app->status(), "Cleared format on J20:K21");
  // Clearing a format resets each cell in the selection to General.
  EXPECT_EQ(h.format("K21"), CellFormat::general());
  // An open edit is committed first.
  select(h, "J20");
  // An edit is left open with text "0.25". Applying a format must commit that text first, so J20's
  // raw value is 0.25 and it carries the percent format.
  h.app->grid().begin_edit(std::string("0.25"));
  h.app->run_toolbar_command(h.doc(), ApplyFormat{CellFormat::percent()});
  EXPECT_EQ(h.raw("J20"), "0.25");
  EXPECT_EQ(h.format("J20"), CellFormat::percent());
  EXPECT_EQ(h.app->status(), fmt::format("Applied {} to J20", CellFormat::label(CellFormat::percent())));

  // The command toggles formula display. The status names the new state: formulas on the first
  // run, results on the second.
  h.app->run_toolbar_command(h.doc(), ShellCommand::ToggleFormulas);
  EXPECT_EQ(h.app->status(), "Showing formulas");
  h.app->run_toolbar_command(h.doc(), ShellCommand::ToggleFormulas);
  EXPECT_EQ(h.app->status(), "Showing results");
  // With the More menu open, DocSettings closes it and opens the popover, so only one menu shows
  // at a time.
  h.app->toggle_toolbar_menu(ToolbarMenu::More);
  h.app->run_toolbar_command(h.doc(), ShellCommand::DocSettings);
  EXPECT_TRUE(h.app->menus().settings_popover_open());
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);
  h.app->close_menus();
  h.app->run_toolbar_command(h.doc(), ShellCommand::NewSheet);
  EXPECT_EQ(h.app->status(), "Added sheet");
}

TEST(ToolbarCommands, AutoSumSumsTheNumericRunAbove) {
  Harness h = Harness::sample();
  struct Case {
    const char* cursor;
    const char* status;
  };
  // The setup gives J20:J22 the values 1, 2.5 and 3. " 2.5 " counts as a number despite its
  // spaces, and J22's formula yields 1 × 3 = 3. The text in L21 breaks any numeric run above L22.
  h.type_at("J20", "1");
  h.type_at("J21", " 2.5 ");
  h.type_at("J22", "=J20*3");
  h.type_at("L21", "word");
  // The cases run in order in one harness, so the J23 insertion stays in place for the checks
  // after the loop. J1 has no row above it. L22 meets text directly above, and M30 has only empty
  // cells above.
  const Case cases[] = {
      {"J1", "Nothing above to sum"},    {"L22", "No numeric run above"}, {"M30", "No numeric run above"},
      {"J23", "Inserted =SUM(J20:J22)"}, {"B8", "Inserted =SUM(B2:B7)"},  // the sample's monthly column, its
                                                                          // total formula included
  };
  for (const auto& c : cases) {
    select(h, c.cursor);
    h.app->run_toolbar_command(h.doc(), ShellCommand::AutoSum);
    EXPECT_EQ(h.app->status(), c.status) << c.cursor;
  }
  // The formula's result is 1 + 2.5 + 3 = 6.5.
  EXPECT_EQ(h.raw("J23"), "=SUM(J20:J22)");
  EXPECT_DOUBLE_EQ(h.number("J23"), 6.5);
}

TEST(ToolbarCommands, ImportAndExportOpenTheFileChooser) {
  // Each command gets a fresh harness, so an earlier chooser cannot satisfy a later check. The
  // format is printed as an int when the check fails.
  for (const TransferFile command : {TransferFile{Direction::Import, InterchangeFormat::Csv},
                                     TransferFile{Direction::Export, InterchangeFormat::Ods},
                                     TransferFile{Direction::Export, InterchangeFormat::Xlsx}}) {
    Harness h = Harness::sample();
    h.app->run_toolbar_command(h.doc(), command);
    ASSERT_TRUE(h.app->operations().state().chooser) << int(command.format);
    EXPECT_EQ(h.app->operations().state().chooser->direction, command.direction);
    EXPECT_EQ(h.app->operations().state().chooser->format, command.format);
  }
}

TEST(TabCommands, EachCommandAndItsStatus) {
  Harness h = Harness::sample();  // Budget, Sales
  // Setting "Ready" first makes a command that does nothing visible: its status stays unchanged.
  h.app->set_status("Ready");
  h.app->run_tab_menu_command(h.doc(), 0, tab_entry(Kind::MoveLeft));
  EXPECT_EQ(h.app->status(), "Ready") << "the first tab does not move left";
  h.app->run_tab_menu_command(h.doc(), 1, tab_entry(Kind::MoveRight));
  EXPECT_EQ(h.app->status(), "Ready") << "the last tab does not move right";

  // Moving the active first sheet right swaps the two names. The active index follows the moved
  // sheet to 1.
  h.app->run_tab_menu_command(h.doc(), 0, tab_entry(Kind::MoveRight));
  EXPECT_EQ(h.app->status(), "Moved sheet right");
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Sales", "Budget"}));
  EXPECT_EQ(h.app->active_sheet(), 1u);
  h.app->run_tab_menu_command(h.doc(), 1, tab_entry(Kind::MoveLeft));
  EXPECT_EQ(h.app->status(), "Moved sheet left");
  EXPECT_EQ(h.app->sheet_names(), (std::vector<std::string>{"Budget", "Sales"}));

  // Duplicating sheet 0 adds a third sheet, and the new index 1 becomes active.
  h.app->run_tab_menu_command(h.doc(), 0, tab_entry(Kind::Duplicate));
  EXPECT_EQ(h.app->status(), "Duplicated sheet");
  EXPECT_EQ(h.app->sheet_names().size(), 3u);
  EXPECT_EQ(h.app->active_sheet(), 1u);
  // Inserting from tab 1 puts "Sheet4" at index 2 and activates it.
  h.app->run_tab_menu_command(h.doc(), 1, tab_entry(Kind::InsertSheet));
  EXPECT_EQ(h.app->status(), "Inserted sheet");
  ASSERT_EQ(h.app->sheet_names().size(), 4u);
  EXPECT_EQ(h.app->sheet_names()[2], "Sheet4");
  EXPECT_EQ(h.app->active_sheet(), 2u);

  // Deleting a sheet before the active one keeps the same sheet active. A sheet with cells is
  // deleted by the second Delete, after the first has named what goes.
  select(h, "C3");
  // The first Delete on a sheet with cells only names what would go, 52 cells here, and keeps all
  // four sheets.
  h.app->run_tab_menu_command(h.doc(), 0, tab_entry(Kind::Delete));
  EXPECT_EQ(h.app->status(), "Click Delete again to delete sheet Budget and its 52 cells");
  EXPECT_EQ(h.app->sheet_names().size(), 4u);
  h.app->run_tab_menu_command(h.doc(), 0, tab_entry(Kind::Delete));
  EXPECT_EQ(h.app->status(), "Deleted sheet");
  // The deleted sheet was before the active one, so the active index shifts down and still points
  // at Sheet4. The selection, C3 before, is reset to A1.
  EXPECT_EQ(h.app->sheet_names()[h.app->active_sheet()], "Sheet4");
  EXPECT_EQ(h.app->grid().selection_label(), "A1");
  // Deleting the active last sheet activates the new last one.
  h.app->switch_sheet(h.doc(), 2);
  // Each loop presses Delete twice because the first press may only ask for confirmation. Deleting
  // the active last sheet (index 2) leaves the new last sheet, index 1, active.
  for (int twice = 0; twice < 2; ++twice) h.app->run_tab_menu_command(h.doc(), 2, tab_entry(Kind::Delete));
  EXPECT_EQ(h.app->active_sheet(), 1u);
  for (int twice = 0; twice < 2; ++twice) h.app->run_tab_menu_command(h.doc(), 0, tab_entry(Kind::Delete));
  ASSERT_EQ(h.app->sheet_names().size(), 1u);
  // With one sheet left, Delete is refused with a message, and the count stays at 1.
  h.app->run_tab_menu_command(h.doc(), 0, tab_entry(Kind::Delete));
  EXPECT_EQ(h.app->status(), "A workbook keeps at least one sheet");
  EXPECT_EQ(h.app->sheet_names().size(), 1u);

  // A colour index sets the tab colour. An empty colour clears it, and the document then reports
  // no colour.
  h.app->run_tab_menu_command(h.doc(), 0, TabMenuCommand{Kind::Colour, 3});
  EXPECT_EQ(h.app->status(), "Set tab colour");
  EXPECT_EQ(doc::sheet_color(h.doc(), 0), std::optional<std::uint32_t>(3));
  h.app->run_tab_menu_command(h.doc(), 0, TabMenuCommand{Kind::Colour, std::nullopt});
  EXPECT_EQ(h.app->status(), "Cleared tab colour");
  EXPECT_EQ(doc::sheet_color(h.doc(), 0), std::nullopt);
}

TEST(TabCommands, RenameThroughTheMenuAndTheField) {
  Harness h = Harness::sample();
  // A right-button press on a tab opens its tab menu.
  send(h, press(centre(h.app->shell_layout().tabs[1].rect), vorn_ui::buttons::kRight));
  ASSERT_TRUE(h.app->menus().tab_menu());
  // Item 0 is Rename. Pressing it closes the menu and opens a field holding the current name.
  send(h, press(centre(h.app->menus().tab_menu_items()[0].rect)));  // Rename
  EXPECT_FALSE(h.app->menus().tab_menu());
  ASSERT_TRUE(h.app->tab_rename());
  EXPECT_EQ(h.app->tab_rename()->id(), "sheet_tab_rename");
  EXPECT_EQ(h.app->tab_rename()->text(), "Sales");
  // A frame is drawn before typing, and the keys then go to the rename field.
  h.frame();
  for (const char* ch : {"N", "o", "r", "t", "h"}) send(h, key(ch));
  // The name is typed with a trailing space. The stored name is "North" with no space.
  send(h, named(vorn_ui::NamedKey::Space));
  send(h, named(vorn_ui::NamedKey::Enter));
  EXPECT_FALSE(h.app->tab_rename());
  EXPECT_EQ(h.app->status(), "Renamed sheet to North");
  EXPECT_EQ(h.app->sheet_names()[1], "North");

  // The same name, or only spaces, dispatches nothing; Escape cancels.
  const auto changes = h.doc().change_count();
  // Each Rename reopens the field with the current name. A bare Enter keeps the same name, Space
  // then Enter leaves only the name plus a space, and Z then Escape cancels. None of these may
  // change the document.
  h.app->run_tab_menu_command(h.doc(), 1, tab_entry(Kind::Rename));
  send(h, named(vorn_ui::NamedKey::Enter));
  h.app->run_tab_menu_command(h.doc(), 1, tab_entry(Kind::Rename));
  send(h, named(vorn_ui::NamedKey::Space));
  send(h, named(vorn_ui::NamedKey::Enter));
  h.app->run_tab_menu_command(h.doc(), 1, tab_entry(Kind::Rename));
  send(h, key("Z"));
  send(h, named(vorn_ui::NamedKey::Escape));
  EXPECT_FALSE(h.app->tab_rename());
  EXPECT_EQ(h.doc().change_count(), changes);
}

TEST(AnnotationCommands, EachCommandAndItsStatus) {
  Harness h = Harness::sample();
  const std::string sheet = h.app->sheet_id_at(0);
  // The chart and comment are dispatched and then committed, after which the app's chart and
  // comment lists each hold one entry. Their ids drive the commands below.
  ASSERT_TRUE(
      h.app->dispatch(h.doc(), actions::TabrinAction::new_chart(0, sheet, "Spend", false, 1, 1, 3, 5)));
  ASSERT_TRUE(h.app->dispatch(h.doc(),
                              actions::TabrinAction::put_comment(0, sheet, 1, 1, 1, 1, "Ana", "Check rent")));
  h.app->commit(h.doc());
  ASSERT_EQ(h.app->charts().size(), 1u);
  ASSERT_EQ(h.app->comments().size(), 1u);
  const std::string chart = h.app->charts()[0].chart_id;
  const std::string thread = h.app->comments()[0].comment_id;
  using Kind = AnnotationCommand::Kind;

  // The anchor {3, 4} is a column and row counted from zero, so it names D5. The command selects
  // that cell.
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::OpenAnchor, chart, {3, 4}));
  EXPECT_EQ(h.app->status(), "Opened D5");
  EXPECT_EQ(h.app->grid().selection_label(), "D5");

  // Editing a chart opens the command palette in an argument prompt. The status lists the fields:
  // title, type and source range.
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::EditChart, chart));
  EXPECT_EQ(h.app->status(), "Edit chart: title | type | source range");
  EXPECT_TRUE(h.app->palette().is_open());
  EXPECT_TRUE(h.app->palette().in_argument_prompt());
  // Escape leaves the prompt, then closes the palette.
  for (int i = 0; i < 3 && h.app->palette().is_open(); ++i) send(h, named(vorn_ui::NamedKey::Escape));
  ASSERT_FALSE(h.app->palette().is_open());
  // An unknown id is reported as gone, not treated as an error.
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::EditChart, "missing"));
  EXPECT_EQ(h.app->status(), "Chart no longer exists");

  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::EditComment, thread));
  EXPECT_EQ(h.app->status(), "Editing comment");
  // Escape leaves the prompt, then closes the palette.
  for (int i = 0; i < 3 && h.app->palette().is_open(); ++i) send(h, named(vorn_ui::NamedKey::Escape));
  ASSERT_FALSE(h.app->palette().is_open());
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::EditComment, "missing"));
  EXPECT_EQ(h.app->status(), "Comment no longer exists");

  // A reply is added with author "You" and a fixed body.
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::ReplyComment, thread));
  EXPECT_EQ(h.app->status(), "Replied to comment");
  ASSERT_EQ(h.app->comments()[0].replies.size(), 1u);
  EXPECT_EQ(h.app->comments()[0].replies[0].author, "You");
  EXPECT_EQ(h.app->comments()[0].replies[0].body, "Thanks \xE2\x80\x94 noted.");
  // The same command resolves the thread with true and reopens it with false.
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::SetResolved, thread, {}, true));
  EXPECT_EQ(h.app->status(), "Resolved comment");
  EXPECT_TRUE(h.app->comments()[0].resolved);
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::SetResolved, thread, {}, false));
  EXPECT_EQ(h.app->status(), "Reopened comment");
  // A deletion asks first, naming what goes; the same command again deletes.
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::DeleteComment, thread));
  EXPECT_EQ(h.app->status(), "Click Delete again to delete the comment on B2 and its 1 reply");
  EXPECT_EQ(h.app->comments().size(), 1u);
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::DeleteComment, thread));
  EXPECT_EQ(h.app->status(), "Deleted comment");
  EXPECT_TRUE(h.app->comments().empty());
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::DeleteChart, chart));
  EXPECT_EQ(h.app->status(), "Click Delete again to delete chart Spend");
  EXPECT_EQ(h.app->charts().size(), 1u);
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::DeleteChart, chart));
  EXPECT_EQ(h.app->status(), "Deleted chart");
  EXPECT_TRUE(h.app->charts().empty());

  // Refused: the thread is gone; the refusal's message replaces the success text.
  h.app->run_annotation_command(h.doc(), AnnotationCommand::make(Kind::ReplyComment, thread));
  EXPECT_NE(h.app->status(), "Replied to comment");
  EXPECT_FALSE(h.app->status().empty());
}

TEST(AnnotationCommands, CardButtonsArePressedThroughTheirTargets) {
  Harness h = Harness::sample();
  const std::string sheet = h.app->sheet_id_at(0);
  ASSERT_TRUE(
      h.app->dispatch(h.doc(), actions::TabrinAction::put_comment(0, sheet, 2, 3, 2, 3, "Ana", "Check")));
  h.app->commit(h.doc());
  h.frame();
  // After a frame there are five card targets: index 2 opens the anchor and index 4 resolves the
  // comment.
  const auto& targets = h.app->annotation_targets();
  ASSERT_EQ(targets.size(), 5u);
  EXPECT_TRUE(send(h, press(centre(targets[2].rect))));  // Open
  EXPECT_EQ(h.app->status(), "Opened C4");
  // A fresh frame rebuilds the targets, so they are fetched again instead of reusing the earlier
  // reference.
  h.frame();
  EXPECT_TRUE(send(h, press(centre(h.app->annotation_targets()[4].rect))));  // Resolve
  EXPECT_EQ(h.app->status(), "Resolved comment");
}

// ---- Palette choices ----

// Opens the palette as a user does, types `query` and presses Enter once.
void query_and_enter(Harness& h, std::string_view query) {
  // Ctrl+K opens the palette. A frame follows before the query is typed one character at a time.
  send(h, key("k"), kCtrl);
  h.frame();
  for (const char c : query) send(h, key(std::string(1, c)));
  send(h, named(vorn_ui::NamedKey::Enter));
}

// The palette's choice carried out as the runtime does it; false when it was refused.
bool carry_out(Harness& h, const vorn_ui::widget::command_palette::PaletteRequest& request) {
  // A fresh runtime app with the registered actions is built for each call. The request runner
  // carries out the choice against the harness app and its state.
  vorn_ui::app::App runtime_app{std::string(kAppId)};
  register_actions(runtime_app);
  vorn_ui::requests::RequestRunner runner;
  auto done = runner.carry_out(request, *h.app, h.state, runtime_app);
  // On a refusal its message goes to the status line, matching what the runtime shows.
  if (!done) h.app->show_request_failure(done.error().message);
  h.frame();
  return done.has_value();
}

// Each destructive entry runs only on a second Enter: the first one changes nothing and the
// palette names what would go (with its cells, counted); the second one deletes.
TEST(PaletteChoices, DestructiveEntriesNameWhatGoesAndRunOnTheSecondEnter) {
  Harness h = Harness::sample();
  // The new "Other" sheet is appended, so its index is the last one.
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::add_sheet("Other")));
  h.frame();
  const std::size_t other = h.app->sheet_names().size() - 1;
  const std::string id = h.app->sheet_id_at(other);
  // The loops fill A1:D301 with 301 rows × 4 columns = 1,204 cells. Each cell holds the text of
  // row × 4 + col.
  std::vector<actions::CellInput> cells;  // A1:D301, 1,204 cells
  for (std::uint32_t row = 0; row < 301; ++row)
    for (std::uint32_t col = 0; col < 4; ++col)
      cells.push_back({col, row, std::to_string(row * 4 + col), {}});
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::set_cells(other, id, cells)));
  ASSERT_TRUE(h.app->dispatch(
      h.doc(), actions::TabrinAction::new_chart(other, id, "Quarterly mix", false, 0, 0, 1, 4)));
  ASSERT_TRUE(
      h.app->dispatch(h.doc(), actions::TabrinAction::put_comment(other, id, 7, 76, 7, 76, "Ana", "Why?")));
  h.frame();
  ASSERT_TRUE(h.app->switch_sheet(h.doc(), other));
  h.frame();
  ASSERT_EQ(h.app->comments().size(), 1u);
  ASSERT_TRUE(h.app->dispatch(h.doc(), actions::TabrinAction::reply_comment(
                                           other, id, h.app->comments()[0].comment_id, "Bo", "Because")));
  h.frame();

  const struct {
    const char* query;
    const char* cursor;
    const char* confirm;
    const char* action;  // the identifier of the entry that then runs
  } cases[] = {
      {"delete sheet other", "A1",
       "Press Enter again to delete sheet Other, its 1,204 cells, 1 chart and 1 comment thread with 1 reply",
       "delete"},
      {"delete row", "B3", "Press Enter again to delete row 3 and its 4 cells", "delete-row-active"},
      {"delete row", "F400", "Press Enter again to delete row 400", "delete-row-active"},
      {"delete row", "H77", "Press Enter again to delete row 77, its 4 cells and 1 comment thread with 1 reply",
       "delete-row-active"},
      {"delete column", "H77", "Press Enter again to delete column H and its 1 comment thread with 1 reply",
       "delete-column-active"},
      {"delete column", "B3", "Press Enter again to delete column B, its 301 cells and 1 chart",
       "delete-column-active"},
      {"delete column", "C3", "Press Enter again to delete column C and its 301 cells", "delete-column-active"},
      {"delete chart quarterly", "A1", "Press Enter again to delete chart Quarterly mix", "delete"},
      {"delete comment h77", "A1", "Press Enter again to delete the comment on H77 and its 1 reply",
       "delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + std::string(" at ") + c.cursor);
    select(h, c.cursor);
    // The document heads are compared before and after the first Enter to show it wrote nothing.
    const auto heads = h.doc().heads();
    query_and_enter(h, c.query);
    EXPECT_FALSE(h.app->take_palette_request()) << "one Enter ran it";
    ASSERT_TRUE(h.app->palette().is_open());
    ASSERT_TRUE(h.app->palette().pending_confirmation());
    EXPECT_EQ(*h.app->palette().pending_confirmation(), c.confirm);
    h.frame();
    EXPECT_TRUE(h.doc().heads() == heads) << "the document changed";
    // Any other key takes it back; Enter then asks again.
    send(h, named(vorn_ui::NamedKey::ArrowUp));
    EXPECT_FALSE(h.app->palette().pending_confirmation());
    send(h, named(vorn_ui::NamedKey::Enter));
    EXPECT_FALSE(h.app->take_palette_request());
    send(h, named(vorn_ui::NamedKey::Enter));
    const auto request = h.app->take_palette_request();
    ASSERT_TRUE(request);
    // The request's action id is checked against the entry expected to run.
    EXPECT_EQ(request->address.action_id, c.action);
  }
  // The second Enter on "Delete sheet" deletes the sheet.
  query_and_enter(h, "delete sheet other");
  send(h, named(vorn_ui::NamedKey::Enter));
  const auto request = h.app->take_palette_request();
  ASSERT_TRUE(request);
  ASSERT_TRUE(carry_out(h, *request));
  EXPECT_EQ(h.app->sheet_names().size(), other);
}

// A refused palette choice shows its reason until the next choice: one that succeeds takes the
// refusal off the status line. A sum under a selection that reaches the last row has no row to go
// to, and says so.
TEST(PaletteChoices, ASuccessTakesTheLastRefusalOffTheStatusLine) {
  // The refusal text is shown because the sum would need a row below the grid's last row.
  const std::string refusal = "There is no row below the selection for its sum";
  const struct {
    const char* label;
    std::function<std::size_t(Harness&)> count;
  } cases[] = {
      {"Create column chart from selection", [](Harness& h) { return h.app->charts().size(); }},
      {"Comment on selection", [](Harness& h) { return h.app->comments().size(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Harness h = Harness::sample();
    // Row 1048576 is the last grid row reached here, so there is no row below this selection for
    // its sum.
    select(h, "M1048570", "N1048576");
    const auto heads = h.doc().heads();
    query_and_enter(h, "Sum selection");
    // A request may or may not be produced. If it is, carrying it out must fail.
    if (auto request = h.app->take_palette_request()) {
      EXPECT_FALSE(carry_out(h, *request)) << "a sum past the grid's last row was written";
    }
    h.frame();
    // `value_or("")` turns an empty status line into a plain mismatch instead of an exception.
    EXPECT_EQ(h.app->status_line().value_or(""), refusal);
    EXPECT_TRUE(h.doc().heads() == heads) << "the document changed";

    // M40:N42 leaves room, so each labelled choice succeeds and adds one chart or comment. The
    // earlier refusal must then be gone from the status line.
    select(h, "M40", "N42");
    const std::size_t before = c.count(h);
    query_and_enter(h, c.label);
    const auto request = h.app->take_palette_request();
    ASSERT_TRUE(request);
    ASSERT_TRUE(carry_out(h, *request));
    EXPECT_EQ(c.count(h), before + 1);
    EXPECT_EQ(h.app->status_line(), std::nullopt) << "the refusal is still shown";
  }
}

}  // namespace
}  // namespace tabrin::app
