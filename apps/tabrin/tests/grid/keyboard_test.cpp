// Keyboard and cell editor: the navigation table, the editing table, chords, characters against
// bytes, clearing, and pointing at cells while a formula is edited.
#include <gtest/gtest.h>

#include "grid_fixture.hpp"
#include "model/cell_ref.hpp"

namespace tabrin::grid {
namespace {

using testing::install;
using testing::TestCell;
using testing::text_cell;
using testing::window_grid;
using vorn_ui::KeyEvent;
using vorn_ui::NamedKey;
namespace mods = vorn_ui::modifiers;

// Builds a named-key event. The optional text is what the key would type: the tables give Space
// the text " " and Insert the text "x". Other event fields keep their defaults, and the tests
// override repeat and state explicitly.
KeyEvent named(NamedKey key, std::optional<std::string> text = std::nullopt) {
  KeyEvent e;
  e.key = key;
  e.text = std::move(text);
  return e;
}
// A character key carries its own characters as the key and no separate text. Such events are what
// start or extend the editor in these tests.
KeyEvent character(const std::string& s) {
  KeyEvent e;
  e.key = s;
  return e;
}

// Each test gets a fresh 1280×800 grid. out is never cleared by press, so it collects every
// GridInput emitted across a test, and tests index into it in emission order.
struct KeyFixture : ::testing::Test {
  GridView grid = window_grid();
  std::vector<GridInput> out;
  // Returns handle_key's handled flag. That flag is distinct from whether anything was emitted
  // into out.
  bool press(const KeyEvent& e, vorn_ui::Modifiers m = 0) { return grid.handle_key(e, m, out); }
  // Sends one event per byte, so it only suits ASCII. Multibyte text such as "€…" must go through
  // insert_text instead.
  void type(const std::string& chars) {
    for (char c : chars) press(character(std::string(1, c)));
  }
};

// Shifted arrows, PageDown and Home extend the selection: the anchor stays on C5 and only the
// cursor moves. Shift+Enter and Shift+Tab instead move both backwards. PageDown steps 12 rows (4
// to 16), while PageUp from row 4 stops at row 0. Control and Super are ignored for arrows:
// Control+Down acts as Down, and Super+Shift+Right acts as Shift+Right.
TEST_F(KeyFixture, NavigationTable) {
  struct Case {
    NamedKey key;
    vorn_ui::Modifiers mods;
    model::CellPos anchor, cursor;
  };
  // Every case starts on C5 (column 2, row 4).
  const Case cases[] = {
      {NamedKey::Enter, 0, {2, 5}, {2, 5}},
      {NamedKey::Enter, mods::kShift, {2, 3}, {2, 3}},
      {NamedKey::Tab, 0, {3, 4}, {3, 4}},
      {NamedKey::Tab, mods::kShift, {1, 4}, {1, 4}},
      {NamedKey::ArrowDown, 0, {2, 5}, {2, 5}},
      {NamedKey::ArrowDown, mods::kShift, {2, 4}, {2, 5}},
      {NamedKey::ArrowUp, mods::kShift, {2, 4}, {2, 3}},
      {NamedKey::ArrowRight, 0, {3, 4}, {3, 4}},
      {NamedKey::ArrowLeft, mods::kShift, {2, 4}, {1, 4}},
      {NamedKey::PageDown, 0, {2, 16}, {2, 16}},
      {NamedKey::PageDown, mods::kShift, {2, 4}, {2, 16}},
      {NamedKey::PageUp, 0, {2, 0}, {2, 0}},
      {NamedKey::Home, 0, {0, 4}, {0, 4}},
      {NamedKey::Home, mods::kShift, {2, 4}, {0, 4}},
      {NamedKey::ArrowDown, mods::kControl, {2, 5}, {2, 5}},
      {NamedKey::ArrowRight, mods::kSuper | mods::kShift, {2, 4}, {3, 4}},
  };
  // Each case restarts on C5 with one extra range added, so the empty check proves that every
  // handled navigation key drops additional ranges.
  for (const auto& c : cases) {
    grid.select_cell(2, 4);
    grid.extra_ranges.push_back(GridRange{7, 7, 8, 8});
    EXPECT_TRUE(press(named(c.key), c.mods)) << static_cast<int>(c.key);
    EXPECT_EQ(grid.anchor, c.anchor) << static_cast<int>(c.key) << " mods " << c.mods;
    EXPECT_EQ(grid.cursor, c.cursor) << static_cast<int>(c.key) << " mods " << c.mods;
    EXPECT_TRUE(grid.extra_ranges.empty());
  }
  // Navigation alone never emits inputs.
  EXPECT_TRUE(out.empty());
}

// From A1, moving up or left is still reported as handled but leaves the cursor at A1.
TEST_F(KeyFixture, NavigationStopsAtTheEdgesAndTheExtent) {
  EXPECT_TRUE(press(named(NamedKey::Enter), mods::kShift));
  EXPECT_TRUE(press(named(NamedKey::ArrowLeft)));
  EXPECT_EQ(grid.cursor, (model::CellPos{0, 0}));
  grid.set_cursor(0, 194, false);  // row 195 of a fresh grid (selecting it would grow the extent)
  press(named(NamedKey::PageDown));
  // 194 plus the 12-row page step would pass the fresh grid's laid-out rows, so the move is
  // clamped.
  EXPECT_EQ(grid.cursor.row, 199u);  // the last laid-out row
  grid.set_cursor(46, -194, false);
  press(named(NamedKey::ArrowRight));
  press(named(NamedKey::ArrowRight));
  press(named(NamedKey::Tab));
  // Column 47 is the last laid-out column, so two ArrowRight presses and a Tab from column 46 all
  // end there.
  EXPECT_EQ(grid.cursor.col, 47u);
}

// Without an editor, Space does not start typing, End has no navigation meaning, and chords with
// Control or Super are refused. Auto-repeated and released events are refused as well, and none of
// them opens an editor or moves the cursor.
TEST_F(KeyFixture, KeysWithoutAMeaningAreNotHandled) {
  EXPECT_FALSE(press(named(NamedKey::Space, " ")));
  EXPECT_FALSE(press(named(NamedKey::End)));
  EXPECT_FALSE(press(named(NamedKey::F5)));
  EXPECT_FALSE(press(character("c"), mods::kControl));
  EXPECT_FALSE(press(character("a"), mods::kSuper));
  KeyEvent repeated = named(NamedKey::ArrowDown);
  repeated.repeat = true;
  EXPECT_FALSE(press(repeated));
  KeyEvent released = character("x");
  released.state = vorn_ui::KeyState::Released;
  EXPECT_FALSE(press(released));
  EXPECT_FALSE(grid.editor.has_value());
  EXPECT_EQ(grid.cursor, (model::CellPos{0, 0}));
}

// A typed character with no editor open starts one on the selected cell. Enter commits it as two
// inputs, the cell's text and then a marker, and moves one row down.
TEST_F(KeyFixture, TypingACellAndEnter) {
  grid.select_cell(1, 2);  // B3
  type("42");
  ASSERT_TRUE(grid.editor.has_value());
  EXPECT_EQ(grid.editor->text, "42");
  EXPECT_TRUE(press(named(NamedKey::Enter)));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], GridInput::cell("42", 1, 2));
  EXPECT_TRUE(out[1].is_marker());
  EXPECT_EQ(grid.cursor, (model::CellPos{1, 3}));
  EXPECT_FALSE(grid.editor.has_value());
}

// While editing, Shift+Enter commits and moves down, unlike navigation, where it moves up.
// Shift+Tab commits and moves right. Each commit adds a cell input plus a marker, so the second
// commit starts at out[2].
TEST_F(KeyFixture, ShiftEnterAndTabWhileEditingCommitDownAndRight) {
  grid.select_cell(1, 1);
  type("a");
  press(named(NamedKey::Enter), mods::kShift);
  EXPECT_EQ(grid.cursor, (model::CellPos{1, 2}));
  type("b");
  press(named(NamedKey::Tab), mods::kShift);
  EXPECT_EQ(grid.cursor, (model::CellPos{2, 2}));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], GridInput::cell("a", 1, 1));
  EXPECT_EQ(out[2], GridInput::cell("b", 1, 2));
}

// Escape is handled but emits nothing, and the installed raw input survives.
TEST_F(KeyFixture, EscapeLeavesTheCellAlone) {
  install(grid, {text_cell(0, 0, "keep")});
  type("new");
  EXPECT_TRUE(press(named(NamedKey::Escape)));
  EXPECT_FALSE(grid.editor.has_value());
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(grid.cell_raw(0, 0), "keep");
}

// F2 opens the cell's raw input with the caret after its last byte (4 for "=1+2"). active_formula
// gives the text after the leading "=". Committing emits the input even though it was not changed.
TEST_F(KeyFixture, F2OpensTheRawInputAndAnUnchangedTextIsStillEmitted) {
  install(grid, {text_cell(0, 0, "=1+2")});
  EXPECT_TRUE(press(named(NamedKey::F2)));
  ASSERT_TRUE(grid.editor.has_value());
  EXPECT_EQ(grid.editor->text, "=1+2");
  EXPECT_EQ(grid.editor->core.caret, 4u);
  EXPECT_EQ(grid.raw_text_at(), "=1+2");
  EXPECT_EQ(grid.active_formula(), "1+2");
  press(named(NamedKey::Enter));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], GridInput::cell("=1+2", 0, 0));
}

// Trace: the caret is at character 3 after "a€…". Left moves it to character 2, which is byte 4.
// Shift+Left then selects characters 1 to 2, which is "€", and Backspace removes exactly that
// selection. Space with text " " replaces the Shift+End selection. set_editor_caret(99) clamps to
// the text's single character, and passing false clears the selection.
TEST_F(KeyFixture, EditingTableCountsCharactersNotBytes) {
  type("a");
  grid.insert_text("€…");
  EXPECT_EQ(grid.editor->text, "a€…");
  EXPECT_EQ(grid.editor_caret_char(), 3u);
  press(named(NamedKey::ArrowLeft));
  EXPECT_EQ(grid.editor_caret_char(), 2u);
  EXPECT_EQ(grid.editor->core.caret, 4u);  // bytes: "a" 1 + "€" 3
  press(named(NamedKey::ArrowLeft), mods::kShift);
  EXPECT_EQ(grid.editor_selection_chars(), (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(grid.editor_selected_text(), "€");
  press(named(NamedKey::Backspace));
  EXPECT_EQ(grid.editor->text, "a…");
  press(named(NamedKey::Home));
  EXPECT_EQ(grid.editor_caret_char(), 0u);
  press(named(NamedKey::Delete));
  EXPECT_EQ(grid.editor->text, "…");
  press(named(NamedKey::End), mods::kShift);
  EXPECT_EQ(grid.editor_selected_text(), "…");
  press(named(NamedKey::Space, " "));
  EXPECT_EQ(grid.editor->text, " ");
  grid.set_editor_caret(99, false);
  EXPECT_EQ(grid.editor_caret_char(), 1u);
  EXPECT_FALSE(grid.editor_selection_chars().has_value());
}

// Delete at the end of the text changes nothing but still counts as handled. ArrowUp and PageDown
// are refused while editing, and the editor stays open. Insert types its event text.
TEST_F(KeyFixture, EditingTableRows) {
  struct Case {
    KeyEvent key;
    vorn_ui::Modifiers mods;
    bool handled;
    std::string text;  // the editor's text afterwards, starting from "ab" with the caret at the end
  };
  const Case cases[] = {
      {character("c"), 0, true, "abc"},
      {named(NamedKey::Space, " "), 0, true, "ab "},
      {named(NamedKey::Backspace), 0, true, "a"},
      {named(NamedKey::Delete), 0, true, "ab"},
      {named(NamedKey::ArrowUp), 0, false, "ab"},
      {named(NamedKey::PageDown), 0, false, "ab"},
      {named(NamedKey::Insert, "x"), 0, true, "abx"},
      // Chords are never typed: Control+Z does not insert "z".
      {character("z"), mods::kControl, false, "ab"},
      {character("k"), mods::kSuper, false, "ab"},
      {named(NamedKey::Space, " "), mods::kControl, false, "ab"},
      {named(NamedKey::Insert, "x"), mods::kSuper, false, "ab"},
      // Named editing keys keep working with Control.
      {named(NamedKey::Backspace), mods::kControl, true, "a"},
  };
  for (const auto& c : cases) {
    // Each case starts over from "ab" with the caret at the end, whatever the previous case left.
    grid.begin_edit("ab");
    EXPECT_EQ(press(c.key, c.mods), c.handled) << describe_event(c.key, c.mods);
    ASSERT_TRUE(grid.editor.has_value());
    EXPECT_EQ(grid.editor->text, c.text) << describe_event(c.key, c.mods);
  }
  // No row commits, so nothing is ever emitted.
  EXPECT_TRUE(out.empty());
}

TEST_F(KeyFixture, ClearingTheSelectionListsOnlyFilledCells) {
  // A1, B1, B2 and A5 hold inputs; A2 only a value (nothing to clear); C1 lies outside the
  // selections below except the whole sheet; XFD1048576 is the sheet's last cell.
  install(grid, {text_cell(0, 0, "a"), text_cell(1, 0, "b"), text_cell(1, 1, "c"), text_cell(0, 4, "d"),
                 TestCell{0, 1, "", formula::Value::number(3)}, text_cell(2, 0, "e"),
                 text_cell(16383, 1048575, "z")});
  // The expected output is one empty input per filled cell, followed by a marker. The marker is
  // present even when no cell is listed, as in the "empty cells only" case.
  const auto clear = [](std::vector<model::CellPos> cells) {
    std::vector<GridInput> inputs;
    for (const auto& p : cells) inputs.push_back(GridInput::cell("", p.col, p.row));
    inputs.push_back(GridInput::marker());
    return inputs;
  };
  struct Case {
    const char* name;
    std::vector<GridRange> ranges;  // the last one is the primary range
    NamedKey key;
    std::vector<GridInput> expected;
  };
  // Within a range, rows are the outer loop and columns the inner, whichever corner the range was
  // selected from. A2 holds only a value and no raw input, so it never appears. Overlapping ranges
  // skip B1 the second time.
  const Case cases[] = {
      {"A1:B2, rows outer", {{0, 0, 1, 1}}, NamedKey::Backspace, clear({{0, 0}, {1, 0}, {1, 1}})},
      {"column A", {{0, 0, 0, 1048575}}, NamedKey::Delete, clear({{0, 0}, {0, 4}})},
      {"column A selected upwards", {{0, 1048575, 0, 0}}, NamedKey::Delete, clear({{0, 0}, {0, 4}})},
      {"the whole sheet",
       {{0, 0, 16383, 1048575}},
       NamedKey::Delete,
       clear({{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 4}, {16383, 1048575}})},
      // Overlapping ranges clear each cell once, ranges in order.
      {"B1:B2, then A1:C1",
       {{1, 0, 1, 1}, {0, 0, 2, 0}},
       NamedKey::Delete,
       clear({{1, 0}, {1, 1}, {0, 0}, {2, 0}})},
      {"empty cells only", {{5, 5, 9, 9}}, NamedKey::Delete, clear({})},
  };
  // The last range becomes the primary selection, and the remaining ranges replace extra_ranges.
  // out is reset so that each case is compared on its own emissions.
  for (const auto& c : cases) {
    out.clear();
    grid.select_range(c.ranges.back().anchor_col, c.ranges.back().anchor_row, c.ranges.back().cursor_col,
                      c.ranges.back().cursor_row);
    grid.extra_ranges.assign(c.ranges.begin(), c.ranges.end() - 1);
    EXPECT_TRUE(press(named(c.key))) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Tab, line feed and carriage return each become one space, and the paste lands at the caret after
// "x". Cutting with no selection returns nothing and leaves the text unchanged.
TEST_F(KeyFixture, EditorClipboardHelpers) {
  grid.begin_edit("x");
  grid.paste_into_editor("1\t2\n3\r");
  EXPECT_EQ(grid.editor->text, "x1 2 3 ");
  EXPECT_FALSE(grid.cut_editor_selection().has_value());
  grid.select_all_editor_text();
  EXPECT_EQ(grid.editor_selected_text(), "x1 2 3 ");
  EXPECT_EQ(grid.cut_editor_selection(), "x1 2 3 ");
  EXPECT_EQ(grid.editor->text, "");
  grid.cancel_edit();
  // Without an editor every editor operation does nothing.
  grid.paste_into_editor("abc");
  grid.insert_text("abc");
  EXPECT_FALSE(grid.editor.has_value());
  EXPECT_FALSE(grid.editor_caret_char().has_value());
}

// After "=SUM(", clicking a cell points at it instead of moving the selection. point_start keeps
// the character index where the reference begins (5), so a second click replaces B2 with C4.
// Typing ")" ends pointing. The next click commits the whole formula and selects the clicked cell.
TEST_F(KeyFixture, PointModeByClicking) {
  grid.select_cell(4, 0);  // E1
  type("=SUM(");
  EXPECT_TRUE(grid.editing_formula());
  auto click = [&](std::uint32_t col, std::uint32_t row) {
    const auto p = testing::centre(grid, col, row);
    const bool handled = grid.handle_pointer(p.x, p.y, false, false, out);
    // No release event is sent, so finish_drag ends each press before the next one.
    grid.finish_drag();
    return handled;
  };
  EXPECT_TRUE(click(1, 1));
  EXPECT_EQ(grid.editor->text, "=SUM(B2");
  EXPECT_EQ(grid.point_start, 5u);
  EXPECT_TRUE(click(2, 3));
  EXPECT_EQ(grid.editor->text, "=SUM(C4");
  EXPECT_TRUE(out.empty());
  type(")");
  EXPECT_FALSE(grid.point_start.has_value());
  EXPECT_TRUE(click(3, 0));  // ")" is no operator: the click commits and selects D1
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], GridInput::cell("=SUM(C4)", 4, 0));
  EXPECT_FALSE(grid.editor.has_value());
  EXPECT_EQ(grid.cursor, (model::CellPos{3, 0}));
  EXPECT_EQ(grid.anchor, (model::CellPos{3, 0}));
}

// A pointed reference goes in at the caret (in place of a selection) and a further click replaces
// only that reference: the text after it stays, whatever the caret's position.
TEST_F(KeyFixture, PointingKeepsTheTextAfterTheReference) {
  // The anchor and caret are set in characters, with the anchor first and then extended to the
  // caret. The reference goes in at the lower of the two.
  struct Click {
    std::uint32_t col, row;
    const char* text;  // the editor's text after the click
  };
  struct Case {
    const char* text;
    std::size_t anchor, caret;  // characters
    std::vector<Click> clicks;
  };
  // Trace for "=A1+B1" with the caret at 4: clicking C3 inserts before B1, giving "=A1+C3B1" with
  // the caret at 6. A second click replaces C3 with D4. In the "€…" case, the caret at character 7
  // lies between "(" and ")", although it is byte 11.
  const Case cases[] = {
      {"=SUM()", 5, 5, {{0, 5, "=SUM(A6)"}, {0, 6, "=SUM(A7)"}}},
      {"=SUM(", 5, 5, {{1, 1, "=SUM(B2"}, {2, 3, "=SUM(C4"}}},
      {"=", 1, 1, {{1, 1, "=B2"}, {2, 2, "=C3"}}},
      {"=A1+B1", 4, 4, {{2, 2, "=A1+C3B1"}, {3, 3, "=A1+D4B1"}}},
      {"=A1+(B1)*2", 5, 5, {{2, 2, "=A1+(C3B1)*2"}, {3, 3, "=A1+(D4B1)*2"}}},
      // "B2" selected from its end to its start: the caret follows "(", and the click replaces it.
      {"=SUM(B2)", 7, 5, {{0, 5, "=SUM(A6)"}, {0, 6, "=SUM(A7)"}}},
      // Characters, not bytes: "€" and "…" take three bytes each.
      {"=\"€…\"&()", 7, 7, {{1, 1, "=\"€…\"&(B2)"}, {10, 19, "=\"€…\"&(K20)"}, {0, 0, "=\"€…\"&(A1)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    out.clear();
    // G7 is the edited cell, so clicks elsewhere point, while a click on G7 itself would commit.
    grid.select_cell(6, 6);
    grid.begin_edit(std::string(c.text));
    grid.set_editor_caret(c.anchor, false);
    grid.set_editor_caret(c.caret, true);
    for (const auto& click : c.clicks) {
      const auto p = testing::centre(grid, click.col, click.row);
      ASSERT_TRUE(grid.handle_pointer(p.x, p.y, false, false, out));
      grid.finish_drag();
      ASSERT_TRUE(grid.editor.has_value());
      EXPECT_EQ(grid.editor->text, click.text);
      // The caret stays right after the reference.
      const std::string ref = model::cell_ref_text(click.col, click.row);
      // Reference texts are ASCII, so their byte size equals their character count.
      EXPECT_EQ(grid.editor_caret_char(), std::min(c.anchor, c.caret) + ref.size());
    }
    EXPECT_TRUE(out.empty());
  }

  // Dragging spans a range over the same place; a click on the edited cell commits the whole text.
  grid.select_cell(6, 6);
  // Dragging from A6 to B8 widens the reference to a range, and dragging back to A6 narrows it to
  // a single cell. After the drag ends, a click on A7 still replaces it, and a click on G7
  // commits.
  grid.begin_edit(std::string("=SUM()"));
  grid.set_editor_caret(5, false);
  auto p = testing::centre(grid, 0, 5);
  ASSERT_TRUE(grid.handle_pointer(p.x, p.y, false, false, out));
  p = testing::centre(grid, 1, 7);
  EXPECT_TRUE(grid.handle_pointer_move(p.x, p.y));
  EXPECT_EQ(grid.editor->text, "=SUM(A6:B8)");
  p = testing::centre(grid, 0, 5);
  EXPECT_TRUE(grid.handle_pointer_move(p.x, p.y));
  EXPECT_EQ(grid.editor->text, "=SUM(A6)");
  grid.finish_drag();
  p = testing::centre(grid, 0, 6);
  ASSERT_TRUE(grid.handle_pointer(p.x, p.y, false, false, out));
  grid.finish_drag();
  p = testing::centre(grid, 6, 6);
  ASSERT_TRUE(grid.handle_pointer(p.x, p.y, false, false, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], GridInput::cell("=SUM(A7)", 6, 6));
}

// Pointing starts right after the trailing "&" without anything being typed. Dragging up-left from
// B2 to A1 is written top-left first, as "A1:B2".
TEST_F(KeyFixture, PointingDragsARangeAndCountsCharacters) {
  grid.select_cell(6, 6);
  grid.begin_edit("=\"€…\"&");
  auto p = testing::centre(grid, 1, 1);
  ASSERT_TRUE(grid.handle_pointer(p.x, p.y, false, false, out));
  EXPECT_EQ(grid.editor->text, "=\"€…\"&B2");
  p = testing::centre(grid, 3, 4);
  EXPECT_TRUE(grid.handle_pointer_move(p.x, p.y));
  EXPECT_EQ(grid.editor->text, "=\"€…\"&B2:D5");
  p = testing::centre(grid, 0, 0);
  grid.handle_pointer_move(p.x, p.y);
  EXPECT_EQ(grid.editor->text, "=\"€…\"&A1:B2");
  grid.finish_drag();
  EXPECT_FALSE(grid.pointing);
  // A second click replaces the reference; a click on the edited cell itself commits.
  p = testing::centre(grid, 2, 2);
  grid.handle_pointer(p.x, p.y, false, false, out);
  EXPECT_EQ(grid.editor->text, "=\"€…\"&C3");
  // "=\"€…\"&C3" is 8 characters (12 bytes), and the caret sits after C3.
  EXPECT_EQ(grid.editor_caret_char(), 8u);
  grid.finish_drag();
  p = testing::centre(grid, 6, 6);
  grid.handle_pointer(p.x, p.y, false, false, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "=\"€…\"&C3");
}

// point_at inserts a reference without any pointer press, so pointing stays false. After the typed
// "+", the second reference is appended rather than replacing B2.
TEST_F(KeyFixture, PointAtBuildsTheScreenshotFormula) {
  grid.select_cell(2, 9);
  grid.begin_edit("=");
  grid.point_at(1, 1);
  EXPECT_FALSE(grid.pointing);
  grid.insert_text("+");
  grid.point_at(2, 1);
  EXPECT_EQ(grid.editor->text, "=B2+C2");
}

// edit_cell_at moves the cursor to the cell under the point, drops the extra ranges and opens the
// raw input. The point (10, 10) lies in the header corner, above and left of A1, which starts at
// (56, 28), so nothing opens.
TEST_F(KeyFixture, DoubleClickOpensTheCellUnderThePoint) {
  install(grid, {text_cell(2, 1, "hello")});
  grid.extra_ranges.push_back(GridRange{5, 5, 6, 6});
  const auto p = testing::centre(grid, 2, 1);
  EXPECT_TRUE(grid.edit_cell_at(p.x, p.y));
  ASSERT_TRUE(grid.editor.has_value());
  EXPECT_EQ(grid.editor->text, "hello");
  EXPECT_EQ(grid.cursor, (model::CellPos{2, 1}));
  EXPECT_TRUE(grid.extra_ranges.empty());
  EXPECT_FALSE(grid.edit_cell_at(10, 10));
}

}  // namespace
}  // namespace tabrin::grid
