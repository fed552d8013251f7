// Routing of keys, presses and the wheel: which chord does what with and without an open cell
// editor, repeats, Escape, the name box, double clicks and the formula bar.
#include <gtest/gtest.h>

#include <functional>

#include "interaction_util.hpp"
#include "vorn_ui/text_selection.hpp"

namespace tabrin::app {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// One row of the chord table: the key text and modifiers, whether the key arrives as an
// auto-repeat, whether a cell editor is opened on J20 first, and the check run on the harness
// afterwards.
struct ChordCase {
  const char* name;
  std::string ch;
  vorn_ui::Modifiers mods;
  bool repeat;
  bool editing;
  // Whether the chord reached the application (else it went to the grid's own keys).
  std::function<void(Harness&)> check;
};

// Each case gets a fresh sample harness with J20 holding "7" and selected, the status reset to
// "Ready" and the text clipboard holding "pasted". One chord's effects never reach the next case.
TEST(Shortcuts, EachChordWithAndWithoutAnOpenEditor) {
  // Every clipboard read and write below goes through text_selection with its local clipboard
  // switched on.
  vorn_ui::text_selection::use_local_clipboard(true);
  const ChordCase cases[] = {
      {"ctrl+g opens the name box", "g", kCtrl, false, false,
       [](Harness& h) {
         ASSERT_TRUE(h.app->name_box());
         // The name box opens holding the label of the selected cell, which the loop set to J20.
         EXPECT_EQ(h.app->name_box()->text(), "J20");
         EXPECT_EQ(h.app->name_box()->id(), "sheet_name_box");
       }},
      {"ctrl+g while editing commits the edit and opens the name box", "g", kCtrl, false, true,
       [](Harness& h) {
         EXPECT_TRUE(h.app->name_box());
         EXPECT_FALSE(h.app->grid().editor);
         // The commit writes the editor's text back. `begin_edit(nullopt)` seeded it with the
         // cell's "7", so the raw value is still "7".
         EXPECT_EQ(h.raw("J20"), "7");
       }},
      {"super+g opens the name box", "g", kSuper, false, false,
       [](Harness& h) { EXPECT_TRUE(h.app->name_box()); }},
      {"ctrl+shift+f shows formulas", "F", kCtrl | kShift, false, false,
       [](Harness& h) {
         EXPECT_TRUE(h.app->grid().formula_view);
         EXPECT_EQ(h.app->status(), "Showing formulas");
       }},
      {"ctrl+f without shift", "f", kCtrl, false, false,
       [](Harness& h) { EXPECT_FALSE(h.app->grid().formula_view); }},
      {"ctrl+shift+f while editing", "F", kCtrl | kShift, false, true,
       [](Harness& h) { EXPECT_FALSE(h.app->grid().formula_view); }},
      {"ctrl+k opens the palette", "k", kCtrl, false, false,
       [](Harness& h) { EXPECT_TRUE(h.app->palette().is_open()); }},
      {"ctrl+k while editing goes to the grid", "k", kCtrl, false, true,
       [](Harness& h) {
         // While editing, Ctrl+K goes to the grid instead of the application, so the palette stays
         // shut and the editor stays open.
         EXPECT_FALSE(h.app->palette().is_open());
         EXPECT_TRUE(h.app->grid().editor);
       }},
      {"ctrl+c copies", "c", kCtrl, false, false,
       [](Harness& h) {
         EXPECT_EQ(h.app->status(), "Copied J20");
         ASSERT_TRUE(h.app->clipboard());
         // The cut flag tells a copy from a cut on the same clipboard record.
         EXPECT_FALSE(h.app->clipboard()->cut);
       }},
      {"ctrl+C copies", "C", kCtrl, false, false,
       [](Harness& h) { EXPECT_EQ(h.app->status(), "Copied J20"); }},
      {"repeated ctrl+c does nothing", "c", kCtrl, true, false,
       [](Harness& h) {
         // A repeat event is dropped: no status message and no cell clipboard.
         EXPECT_EQ(h.app->status(), "Ready");
         EXPECT_FALSE(h.app->clipboard());
       }},
      {"ctrl+x cuts", "x", kCtrl, false, false,
       [](Harness& h) {
         EXPECT_EQ(h.app->status(), "Cut J20");
         ASSERT_TRUE(h.app->clipboard());
         EXPECT_TRUE(h.app->clipboard()->cut);
         EXPECT_EQ(h.raw("J20"), "7");  // a cut changes nothing until the paste
       }},
      {"ctrl+a selects the used range", "a", kCtrl, false, false,
       [](Harness& h) { EXPECT_EQ(h.app->grid().selection_label(), "A1:J20"); }},
      {"ctrl+a while editing selects the editor's text", "a", kCtrl, false, true,
       [](Harness& h) {
         // Inside the editor Ctrl+A selects its whole text "7", while the grid selection stays at
         // J20.
         EXPECT_EQ(h.app->grid().editor_selected_text(), "7");
         EXPECT_EQ(h.app->grid().selection_label(), "J20");
       }},
      {"ctrl+d on one row", "d", kCtrl, false, false,
       [](Harness& h) { EXPECT_EQ(h.app->status(), "Select two or more rows to fill down"); }},
      {"ctrl+r on one column", "r", kCtrl, false, false,
       [](Harness& h) { EXPECT_EQ(h.app->status(), "Select two or more columns to fill right"); }},
      {"ctrl+d while editing goes to the grid", "d", kCtrl, false, true,
       [](Harness& h) {
         // The editor stays open and the status stays "Ready", so no fill ran.
         EXPECT_TRUE(h.app->grid().editor);
         EXPECT_EQ(h.app->status(), "Ready");
       }},
      {"ctrl+c while editing copies the editor's selection", "c", kCtrl, false, true,
       [](Harness& h) {
         EXPECT_EQ(vorn_ui::text_selection::clipboard_paste(), "pasted")
             << "nothing selected: nothing copied";
         // The copy went to the editor, so the application's own cell clipboard also stays empty.
         EXPECT_FALSE(h.app->clipboard());
       }},
      {"ctrl+v while editing inserts the clipboard text", "v", kCtrl, false, true,
       [](Harness& h) { EXPECT_EQ(h.app->grid().editor->text, "7pasted"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h = Harness::sample();
    h.type_at("J20", "7");
    select(h, "J20");
    // The status is reset so each check can tell whether the chord set a message of its own.
    h.app->set_status("Ready");
    // The text clipboard is seeded with "pasted" so Ctrl+V while editing has something to insert.
    vorn_ui::text_selection::clipboard_copy("pasted");
    if (c.editing) h.app->grid().begin_edit(std::nullopt);
    // `key(c.ch, c.repeat)` marks the event as an auto-repeat for the repeated-chord case.
    send(h, key(c.ch, c.repeat), c.mods);
    c.check(h);
  }
}

// Each Ctrl chord must be reported as handled, even when it does nothing visible or refuses.
TEST(Shortcuts, EveryShortcutReportsTheEventHandledWhateverItsOutcome) {
  vorn_ui::text_selection::use_local_clipboard(true);
  // The text clipboard is emptied so the final Ctrl+V on `h` finds nothing to paste.
  vorn_ui::text_selection::clipboard_copy("");
  Harness h = Harness::sample();
  select(h, "J20");
  // Each letter gets its own fresh harness, so a name box or palette opened by one chord cannot
  // take the next.
  for (const char* ch : {"g", "k", "c", "x", "v", "a", "d", "r"}) {
    Harness fresh = Harness::sample();
    select(fresh, "J20");
    EXPECT_TRUE(send(fresh, key(ch), kCtrl)) << ch;
  }
  // Nothing to paste: still handled, with the reason.
  EXPECT_TRUE(send(h, key("v"), kCtrl));
  EXPECT_EQ(h.app->status(), "Clipboard is empty");
}

TEST(Shortcuts, EscapeClosesEveryMenuAndOtherwiseReachesTheGrid) {
  Harness h = Harness::sample();
  h.app->toggle_toolbar_menu(ToolbarMenu::File);
  ASSERT_EQ(h.app->menus().open_menu(), ToolbarMenu::File);
  // The Escape is sent as a repeat, and the menu must survive it.
  EXPECT_FALSE(send(h, named(vorn_ui::NamedKey::Escape, /*repeat=*/true)) && h.app->menus().open_menu() == ToolbarMenu::None)
      << "a repeated Escape does not close menus";
  // The File menu is still open after the repeated Escape.
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::File);
  EXPECT_TRUE(send(h, named(vorn_ui::NamedKey::Escape)));
  EXPECT_EQ(h.app->menus().open_menu(), ToolbarMenu::None);

  // The settings command opens the settings popover, which a plain Escape also closes.
  h.app->run_toolbar_command(h.doc(), ShellCommand::DocSettings);
  ASSERT_TRUE(h.app->menus().settings_popover_open());
  EXPECT_TRUE(send(h, named(vorn_ui::NamedKey::Escape)));
  EXPECT_FALSE(h.app->menus().settings_popover_open());

  // Opens the tab menu for the first tab.
  h.app->open_tab_menu(0);
  ASSERT_TRUE(h.app->menus().tab_menu());
  EXPECT_TRUE(send(h, named(vorn_ui::NamedKey::Escape)));
  EXPECT_FALSE(h.app->menus().tab_menu());

  // With nothing open, Escape cancels the cell edit in the grid.
  h.app->grid().begin_edit(std::string("abc"));
  // With no menu open, the Escape reaches the grid's editor.
  send(h, named(vorn_ui::NamedKey::Escape));
  EXPECT_FALSE(h.app->grid().editor);
}

// An open menu, popover or tab menu takes every key: typing, Enter, Delete, Backspace and the
// chords neither start an edit of the cell under it nor change one left open, and the menu stays
// until Escape closes it. Then keys reach the grid again.
TEST(Shortcuts, KeysWithAMenuOpenNeverReachTheCell) {
  // Each opener leaves one kind of menu open over a selected J5 that holds "before".
  const struct {
    const char* name;
    std::function<void(Harness&)> open;
    bool over_an_edit;  // opening it leaves an open cell edit open (the settings command commits it)
  } openers[] = {
      {"File menu", [](Harness& h) { h.app->toggle_toolbar_menu(ToolbarMenu::File); }, true},
      {"Format menu", [](Harness& h) { h.app->toggle_toolbar_menu(ToolbarMenu::Format); }, true},
      {"settings popover", [](Harness& h) { h.app->run_toolbar_command(h.doc(), ShellCommand::DocSettings); },
       false},
      {"tab menu", [](Harness& h) { h.app->open_tab_menu(0); }, true},
  };
  // Sends plain letters, Backspace, Delete, Enter, ArrowDown, F2 and Ctrl chords. Each must still
  // be reported handled while a menu takes it.
  const auto typed_keys = [](Harness& h) {
    for (const char* c : {"e", "x", "7"}) EXPECT_TRUE(send(h, key(c)));
    for (const auto k : {vorn_ui::NamedKey::Backspace, vorn_ui::NamedKey::Delete, vorn_ui::NamedKey::Enter,
                         vorn_ui::NamedKey::ArrowDown, vorn_ui::NamedKey::F2})
      EXPECT_TRUE(send(h, named(k)));
    for (const char* c : {"v", "x", "d", "a"}) EXPECT_TRUE(send(h, key(c), kCtrl));
  };
  for (const auto& opener : openers) {
    SCOPED_TRACE(opener.name);
    Harness h = Harness::sample();
    h.type_at("J5", "before");
    select(h, "J5");
    // The document heads are captured so any change made by a key shows up as a heads mismatch.
    const auto heads = h.doc().heads();
    opener.open(h);
    ASSERT_TRUE(h.app->menus().any_open());
    typed_keys(h);
    EXPECT_FALSE(h.app->grid().editor) << "a key started an edit";
    EXPECT_EQ(h.app->grid().selection_label(), "J5");
    EXPECT_TRUE(h.doc().heads() == heads) << "the document changed";
    EXPECT_TRUE(h.app->menus().any_open());
    EXPECT_TRUE(send(h, named(vorn_ui::NamedKey::Escape)));
    EXPECT_FALSE(h.app->menus().any_open());
    EXPECT_EQ(h.raw("J5"), "before");
    // Once the menu is closed, typing "e" starts a cell edit, which shows keys reach the grid
    // again.
    send(h, key("e"));
    EXPECT_TRUE(h.app->grid().editor) << "with the menu closed, keys reach the grid";
    // Cancels that edit so the second half starts from a closed editor.
    send(h, named(vorn_ui::NamedKey::Escape));
    // Openers flagged false stop here, since their edit would not stay open under the menu.
    if (!opener.over_an_edit) continue;

    // An edit left open under the menu is not changed by keys either, and stays open.
    h.app->grid().begin_edit(std::string("ab"));
    opener.open(h);
    ASSERT_TRUE(h.app->menus().any_open());
    typed_keys(h);
    ASSERT_TRUE(h.app->grid().editor);
    EXPECT_EQ(h.app->grid().editor->text, "ab");
    EXPECT_TRUE(h.doc().heads() == heads) << "the document changed";
  }
}

TEST(Shortcuts, NameBoxGoesToCellsAndRangesAndNamesWhatItCannotRead) {
  struct Case {
    const char* typed;
    const char* status;
    const char* selection;
  };
  // "B2:B2" collapses to one cell, lower-case letters are upper-cased and surrounding spaces are
  // trimmed. Input that cannot be read leaves the selection at J20 and names the input in the
  // status.
  const Case cases[] = {
      {"B2:B2", "Went to B2", "B2"},
      {"c3:d5", "Went to C3:D5", "C3:D5"},
      {"  E7 ", "Went to E7", "E7"},
      {"Q", "Invalid cell reference: Q", "J20"},
      {"A1:", "Invalid cell reference: A1:", "J20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Harness h = Harness::sample();
    select(h, "J20");
    // The name box must be opened and the chord reported handled before typing.
    ASSERT_TRUE(send(h, key("g"), kCtrl));
    // The initial text is selected: typing replaces it.
    for (const char* p = c.typed; *p; ++p)
      send(h, *p == ' ' ? named(vorn_ui::NamedKey::Space) : key(std::string(1, *p)));
    // Enter submits and closes the box, whether or not the reference is read.
    send(h, named(vorn_ui::NamedKey::Enter));
    EXPECT_FALSE(h.app->name_box());
    EXPECT_EQ(h.app->status(), c.status);
    EXPECT_EQ(h.app->grid().selection_label(), c.selection);
  }
  // Escape and a press outside close it without going anywhere.
  Harness h = Harness::sample();
  select(h, "J20");
  send(h, key("g"), kCtrl);
  send(h, key("B"));
  send(h, named(vorn_ui::NamedKey::Escape));
  EXPECT_FALSE(h.app->name_box());
  EXPECT_EQ(h.app->grid().selection_label(), "J20");
  // The press lands on the centre of the name box's layout rect.
  send(h, press(centre(h.app->shell_layout().name_box)));
  ASSERT_TRUE(h.app->name_box()) << "a press on the name box opens it";
  // This press on C3 only closes the box and changes no selection.
  send(h, press(cell_centre(h, "C3")));
  EXPECT_FALSE(h.app->name_box());
  EXPECT_EQ(h.app->grid().selection_label(), "J20") << "the closing press does not reach the grid";
}

TEST(Shortcuts, PalettePressesChooseARowOrCloseIt) {
  Harness h = Harness::sample();
  ASSERT_TRUE(send(h, key("k"), kCtrl));
  h.frame();  // drawing places the palette
  ASSERT_TRUE(h.app->palette().is_open());
  // A press outside the palette closes it and reaches nothing else.
  const auto selection = h.app->grid().selection_label();
  // The point (4, 790) is expected to lie outside the palette once it is placed.
  EXPECT_TRUE(send(h, press({4, 790})));
  EXPECT_FALSE(h.app->palette().is_open());
  EXPECT_EQ(h.app->grid().selection_label(), selection);
  // Keys go to the palette while it is open: Ctrl+C copies nothing from the grid.
  send(h, key("k"), kCtrl);
  // The palette is opened again and drawn, so it is placed before the next key.
  h.frame();
  h.app->set_status("Ready");
  send(h, key("c"), kCtrl);
  EXPECT_EQ(h.app->status(), "Ready");
  EXPECT_FALSE(h.app->clipboard());
}

TEST(Shortcuts, DoubleClickIsTwoPressesOnOneCellWithin349Milliseconds) {
  // The gaps 349 ms and 350 ms straddle the double-click limit: only the first opens an editor.
  for (const auto& [gap, edits] : {std::pair{349ms, true}, std::pair{350ms, false}}) {
    Harness h = Harness::sample();
    // The presses carry explicit timestamps, so the gap is exact and does not depend on wall-clock
    // time.
    const vorn_ui::Instant t0 = vorn_ui::clock::now();
    const auto at = cell_centre(h, "B3");
    send(h, press(at), 0, 1.0, t0);
    send(h, release(at), 0, 1.0, t0);
    // A single press and release selects without editing.
    EXPECT_FALSE(h.app->grid().editor);
    send(h, press(at), 0, 1.0, t0 + gap);
    EXPECT_EQ(h.app->grid().editor.has_value(), edits) << gap.count();
  }
}

TEST(Shortcuts, WheelLinesScrollByFortyEightUnitsWhateverTheScale) {
  for (const double scale : {1.0, 2.0}) {
    Harness h = Harness::sample();
    const double before = h.app->grid().scroll_y;
    // One wheel line up moves `scroll_y` by 48 at scale 1.0 and at 2.0, so line steps ignore the
    // scale.
    EXPECT_TRUE(send(h, vorn_ui::Wheel{vorn_ui::Wheel::Unit::Line, 0, -1}, 0, scale));
    EXPECT_DOUBLE_EQ(h.app->grid().scroll_y - before, 48.0);
    EXPECT_TRUE(send(h, vorn_ui::Wheel{vorn_ui::Wheel::Unit::Pixel, 0, -40}, 0, scale));
    // Pixel deltas are divided by the scale. At 2.0, 40 pixels add 20, for 68 in all; at 1.0 they
    // add 40, for 88.
    EXPECT_DOUBLE_EQ(h.app->grid().scroll_y - before, 48.0 + 40.0 / scale);
  }
}

TEST(Shortcuts, FxButtonStartsAFormulaAndTheFormulaBarPlacesTheCaret) {
  Harness h = Harness::sample();
  h.type_at("J20", "12");
  select(h, "J20");
  h.frame();
  EXPECT_TRUE(send(h, press(centre(h.app->shell_layout().fx_button))));
  ASSERT_TRUE(h.app->grid().editor);
  // The fx button puts "=" before the cell's "12", and the caret sits at index 3, the end of
  // "=12".
  EXPECT_EQ(h.app->grid().editor->text, "=12");
  EXPECT_EQ(h.app->grid().editor_caret_char(), 3u);
  EXPECT_EQ(h.app->status(), "Editing formula");

  // The formula bar: the caret goes to the stop nearest the press; a drag extends the selection.
  Harness g = Harness::sample();
  g.type_at("J20", "hello");
  select(g, "J20");
  g.frame();
  const auto& stops = g.app->formula_bar_stops();
  // "hello" has five characters, so it has six caret stops: one before each character and one
  // after the last.
  ASSERT_EQ(stops.size(), 6u);
  const double y = centre(g.app->shell_layout().formula_bar).y;
  // A press 0.4 to the right of stop 1 is nearest to stop 1, so it opens the editor with the caret
  // after "h".
  EXPECT_TRUE(send(g, press({stops[1] + 0.4, y})));
  ASSERT_TRUE(g.app->grid().editor);
  EXPECT_EQ(g.app->grid().editor_caret_char(), 1u);
  g.frame();
  // Dragging to just left of stop 4 and releasing on it selects characters 1 to 3, which is "ell".
  send(g, vorn_ui::PointerMoved{{g.app->formula_bar_stops()[4] - 0.4, y}});
  send(g, release({g.app->formula_bar_stops()[4], y}));
  EXPECT_EQ(g.app->grid().editor_selected_text(), "ell");
  // An x far to the left of the bar clamps to the first stop.
  EXPECT_EQ(g.app->nearest_caret_stop(-1000), 0u);
}

TEST(Shortcuts, TabStripPressesSwitchAddAndOpenTheTabMenu) {
  Harness h = Harness::sample();
  const auto& layout = h.app->shell_layout();
  // The sample workbook has two sheet tabs.
  ASSERT_EQ(layout.tabs.size(), 2u);
  EXPECT_TRUE(send(h, press(centre(layout.tabs[1].rect))));
  EXPECT_EQ(h.app->active_sheet(), 1u);
  // A right-button press on tab 0 opens that tab's menu but leaves sheet 1 active.
  EXPECT_TRUE(send(h, press(centre(h.app->shell_layout().tabs[0].rect), vorn_ui::buttons::kRight)));
  ASSERT_EQ(h.app->menus().tab_menu(), std::optional<std::size_t>(0));
  EXPECT_EQ(h.app->active_sheet(), 1u) << "a right press opens the menu only";
  // A press outside the menu closes it and goes no further.
  EXPECT_TRUE(send(h, press(cell_centre(h, "C3"))));
  EXPECT_FALSE(h.app->menus().tab_menu());
  EXPECT_NE(h.app->grid().selection_label(), "C3");
  // The add-sheet button makes a third sheet and reports it in the status.
  EXPECT_TRUE(send(h, press(centre(h.app->shell_layout().add_sheet))));
  EXPECT_EQ(h.app->sheet_names().size(), 3u);
  EXPECT_EQ(h.app->status(), "Added sheet");
}

}  // namespace
}  // namespace tabrin::app
