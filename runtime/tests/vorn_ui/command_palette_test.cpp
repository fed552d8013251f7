/*
 * Checks the command palette: how entries are built from flat actions, how typed words filter
 * them, how the cursor wraps, argument prompts, the second Enter that destructive entries require,
 * row activation through control bindings, and layout. The helpers build key events and two kinds
 * of flat action, and `filled` returns an open palette with four entries whose indices the tests
 * rely on. Each test drives the palette through `handle_event`, `activate_selected`, `set_cursor`
 * or `activate_control`, then reads the result with `take_request`. That request is handed out
 * once, so a second call returns nothing.
 */
#include "vorn_ui/command_palette.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vorn_ui;
using vorn_actions::EncodedAction;
using vorn_actions::resource::FlatAction;
using widget::command_palette::PaletteRequest;

// `ch` and `key` build a press with no modifier data and `false` in the third field; the
// confirmation test sets that field to `true` for a held key.
Event ch(std::string text) { return KeyEvent{std::move(text), std::nullopt, false, KeyState::Pressed}; }
Event key(NamedKey k) { return KeyEvent{k, std::nullopt, false, KeyState::Pressed}; }

// Builds a sheet action whose fixed input always encodes `payload` under "tabrin.action". `id` is
// copied into the spec before it is moved into the address, so both receive the text;
// `destructive` selects the two-step confirmation.
FlatAction fixed(std::string id, std::string label, std::string payload, bool destructive = false) {
  FlatAction f;
  f.resource = {"tabrin.sheet", "s1", "Budget"};
  f.spec.id = id;
  f.spec.label = std::move(label);
  f.spec.input = vorn_actions::FixedInput{EncodedAction{"tabrin.action", std::move(payload)}};
  f.spec.is_destructive = destructive;
  f.address = {"s1", std::move(id)};
  return f;
}

// Builds a workbook View action with a text prompt. Its encoder reads the "reference" argument,
// and `optional` decides whether empty text may be submitted.
FlatAction prompt(std::string id, std::string label, bool optional = false) {
  FlatAction f;
  f.resource = {"tabrin.workbook", "wb", "Workbook"};
  f.spec.id = id;
  f.spec.label = std::move(label);
  f.spec.operation_kind = vorn_actions::OperationKind::View;
  f.spec.input = vorn_actions::TextPromptInput{
      "reference", "Cell reference", "e.g. B12", optional, [](const vorn_actions::ActionArgs& args) {
        // With the text "D9" the payload is {"GoToCell":{"reference":"D9"}}; with no argument it
        // becomes "none", as the optional-prompt test checks.
        return EncodedAction{"tabrin.operation", "{\"GoToCell\":{\"reference\":\"" +
                                                     args.text("reference").value_or("none") + "\"}}"};
      }};
  f.address = {"wb", std::move(id)};
  return f;
}

// The indices the tests depend on are 0 "Go to cell…" (prompted, prefilled "B3"), 1 "Sum
// selection", 2 "Delete row" (destructive) and 3 "Insert row above". The palette is opened with
// the cursor on row 0.
CommandPalette filled() {
  CommandPalette p = CommandPalette::commands();
  p.push(CommandEntry::from_flat_action(prompt("go-to-cell", "Go to cell\xE2\x80\xA6")).set_argument_text("B3"));
  p.push(CommandEntry::from_flat_action(fixed("sum-selection", "Sum selection", "{\"SetCells\":1}")));
  p.push(CommandEntry::from_flat_action(fixed("delete-row-active", "Delete row", "{\"DeleteRow\":2}", true)));
  p.push(CommandEntry::from_flat_action(fixed("insert-row-active", "Insert row above", "{\"InsertRow\":3}")));
  p.open();
  return p;
}

// `from_flat_action` takes the resource's display name as `detail` and the prompt's label and
// placeholder as the argument record, with empty text. Setting text on an entry without a prompt
// creates a record with an empty label and placeholder.
TEST(CommandEntry, FromFlatActionAndArgumentText) {
  CommandEntry go = CommandEntry::from_flat_action(prompt("go-to-cell", "Go to cell\xE2\x80\xA6"));
  EXPECT_EQ(go.label, "Go to cell\xE2\x80\xA6");
  EXPECT_EQ(go.detail, "Workbook");
  EXPECT_EQ(go.kind, vorn_actions::OperationKind::View);
  ASSERT_TRUE(go.argument.has_value());
  EXPECT_EQ(*go.argument, (widget::command_palette::ArgumentRecord{"Cell reference", "e.g. B12", ""}));
  go.set_argument_text("C4");
  EXPECT_EQ(go.argument->text, "C4");
  EXPECT_EQ(go.argument->label, "Cell reference");
  CommandEntry sum = CommandEntry::from_flat_action(fixed("sum-selection", "Sum selection", "{}"));
  EXPECT_FALSE(sum.argument.has_value());
  sum.set_argument_text("x");
  EXPECT_EQ(*sum.argument, (widget::command_palette::ArgumentRecord{"", "", "x"}));
}

// ArrowDown moves the cursor from 0 to 1, and Enter runs "Sum selection" at once because it has no
// prompt and is not destructive.
TEST(CommandPalette, FixedEntryMakesARequestAndCloses) {
  CommandPalette p = filled();
  ASSERT_EQ(p.visible_entries().size(), 4u);
  EXPECT_TRUE(p.handle_event(key(NamedKey::ArrowDown), 0));
  EXPECT_TRUE(p.handle_event(key(NamedKey::Enter), 0));
  EXPECT_FALSE(p.is_open());
  auto request = p.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->encoded, (EncodedAction{"tabrin.action", "{\"SetCells\":1}"}));
  EXPECT_EQ(request->address.action_id, "sum-selection");
  EXPECT_EQ(request->resource.id, "s1");
  EXPECT_FALSE(request->argument.has_value());
  // The request was consumed by the first `take_request`.
  EXPECT_FALSE(p.take_request().has_value());
}

// "Row" matches "Delete row" and "Insert row above" whatever the case of the letters, and no other
// entry.
TEST(CommandPalette, TypingFiltersAndArrowsWrap) {
  CommandPalette p = filled();
  for (const char* c : {"R", "o", "w"}) EXPECT_TRUE(p.handle_event(ch(c), 0));
  auto rows = p.visible_entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->label, "Delete row");
  EXPECT_EQ(rows[1]->label, "Insert row above");
  // With two rows, ArrowUp from 0 wraps to 1.
  p.handle_event(key(NamedKey::ArrowUp), 0);  // wraps to the last
  EXPECT_EQ(p.cursor(), 1u);
  p.handle_event(ch(" "), 0);
  p.handle_event(ch("ab"), 0);  // words match anywhere: "row ab" → "Insert row above"
  ASSERT_EQ(p.visible_entries().size(), 1u);
  // When the list shrinks to one row, the cursor is reset to 0.
  EXPECT_EQ(p.cursor(), 0u);
  // "row abz" matches nothing, so activating does nothing, makes no request and leaves the palette
  // open.
  p.handle_event(ch("z"), 0);
  EXPECT_TRUE(p.visible_entries().empty());
  p.activate_selected();  // nothing to choose
  EXPECT_TRUE(p.is_open());
  EXPECT_FALSE(p.take_request().has_value());
  EXPECT_TRUE(p.handle_event(key(NamedKey::Escape), 0));
  EXPECT_FALSE(p.is_open());
  // A closed palette returns false, so the key is left for other handlers.
  EXPECT_FALSE(p.handle_event(ch("a"), 0));  // closed: not handled
}

// Row 0 has a prompt, so activating it opens the argument prompt instead of making a request.
TEST(CommandPalette, ArgumentPromptIsPrefilledAndSubmits) {
  CommandPalette p = filled();
  p.activate_selected();  // "Go to cell…" asks for its text
  ASSERT_TRUE(p.is_open());
  ASSERT_TRUE(p.in_argument_prompt());
  // The prompt holds the prefilled "B3"; replace it.
  p.handle_event(ch("a"), modifiers::kControl);
  for (const char* c : {"D", "9"}) p.handle_event(ch(c), 0);
  p.handle_event(key(NamedKey::Enter), 0);
  EXPECT_FALSE(p.is_open());
  auto request = p.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->encoded.payload, "{\"GoToCell\":{\"reference\":\"D9\"}}");
  EXPECT_EQ(request->argument, "D9");
  EXPECT_EQ(request->kind, vorn_actions::OperationKind::View);

  // An empty required argument keeps the prompt open; Escape goes back to the list.
  p.open();
  p.activate_selected();
  p.handle_event(ch("a"), modifiers::kControl);
  p.handle_event(key(NamedKey::Backspace), 0);
  p.handle_event(key(NamedKey::Enter), 0);
  EXPECT_TRUE(p.in_argument_prompt());
  p.handle_event(key(NamedKey::Escape), 0);
  EXPECT_TRUE(p.is_open());
  EXPECT_FALSE(p.in_argument_prompt());
  EXPECT_FALSE(p.take_request().has_value());
}

// `open_action_argument` opens the prompt directly, for an entry not in the list, with the given
// starting text.
TEST(CommandPalette, OpenActionArgumentAndOptionalEmptyText) {
  CommandPalette p = CommandPalette::commands();
  p.open_action_argument(CommandEntry::from_flat_action(prompt("edit", "Edit chart", true)), "Sales | column | B2:E7");
  ASSERT_TRUE(p.in_argument_prompt());
  p.handle_event(key(NamedKey::Enter), 0);
  auto request = p.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->argument, "Sales | column | B2:E7");

  // The prompt is optional, so empty text submits with no argument, and the encoder writes "none".
  p.open_action_argument(CommandEntry::from_flat_action(prompt("edit", "Edit chart", true)), "");
  p.handle_event(key(NamedKey::Enter), 0);
  request = p.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_FALSE(request->argument.has_value());
  EXPECT_EQ(request->encoded.payload, "{\"GoToCell\":{\"reference\":\"none\"}}");
}

// A destructive entry runs on a second Enter only: the first one shows what goes (the owner's text,
// or a plain one), and any other key takes that back without doing anything else.
TEST(CommandPalette, DestructiveEntryAsksForASecondEnter) {
  // Row 2 is "Delete row". The first Enter only sets the confirmation, which is shown as one extra
  // row of height `kRowHeight`.
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  const Theme theme = Theme::light();
  CommandPalette p = filled();
  const double list_height = p.desired_size().height;
  p.set_cursor(2);
  EXPECT_FALSE(p.pending_confirmation());
  EXPECT_TRUE(p.handle_event(key(NamedKey::Enter), 0));
  EXPECT_TRUE(p.is_open());
  EXPECT_FALSE(p.take_request().has_value());
  ASSERT_TRUE(p.pending_confirmation());
  EXPECT_EQ(*p.pending_confirmation(), "Press Enter again to run \"Delete row\"");
  EXPECT_EQ(p.desired_size().height, list_height + CommandPalette::kRowHeight);
  Scene s;
  p.draw(s, text, theme, Rect{0, 0, p.desired_size().width, p.desired_size().height});
  const auto texts = scene_texts(s);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Press Enter again to run \"Delete row\""), texts.end());
  // Holding Enter down is no second choice; a release changes nothing.
  EXPECT_TRUE(p.handle_event(KeyEvent{NamedKey::Enter, std::nullopt, true, KeyState::Pressed}, 0));
  p.handle_event(KeyEvent{NamedKey::Enter, std::nullopt, false, KeyState::Released}, 0);
  EXPECT_FALSE(p.take_request().has_value());
  ASSERT_TRUE(p.pending_confirmation());
  EXPECT_TRUE(p.handle_event(key(NamedKey::Enter), 0));
  EXPECT_FALSE(p.is_open());
  auto request = p.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->encoded.payload, "{\"DeleteRow\":2}");

  // "Control+A" is the letter "a" with `kControl` passed as the modifier at the call below.
  const std::vector<std::pair<const char*, Event>> cancelling{
      {"Escape", key(NamedKey::Escape)},
      {"ArrowDown", key(NamedKey::ArrowDown)},
      {"a letter", ch("x")},
      {"Backspace", key(NamedKey::Backspace)},
      {"Control+A", KeyEvent{std::string("a"), std::nullopt, false, KeyState::Pressed}}};
  for (const auto& [name, cancel] : cancelling) {
    SCOPED_TRACE(name);
    CommandPalette q = filled();
    q.set_cursor(2);
    q.handle_event(key(NamedKey::Enter), 0);
    ASSERT_TRUE(q.pending_confirmation());
    // The cancelling key is consumed and does nothing more: the cursor stays on 2, the letter is
    // not typed into the filter, and Backspace deletes nothing, so all four rows remain.
    EXPECT_TRUE(q.handle_event(cancel, name == std::string("Control+A") ? modifiers::kControl : 0));
    EXPECT_FALSE(q.pending_confirmation());
    EXPECT_TRUE(q.is_open());
    EXPECT_EQ(q.cursor(), 2u) << "the key did nothing but take the confirmation back";
    EXPECT_EQ(q.visible_entries().size(), 4u);
    EXPECT_EQ(q.desired_size().height, list_height);
    // The next Enter asks again.
    q.handle_event(key(NamedKey::Enter), 0);
    EXPECT_FALSE(q.take_request().has_value());
    EXPECT_TRUE(q.pending_confirmation());
  }

  // The owner's own text; choosing another row (as a press does) asks for that row instead.
  CommandPalette r = CommandPalette::commands();
  CommandEntry sheet =
      CommandEntry::from_flat_action(fixed("delete", "Delete sheet", "{\"DeleteSheet\":1}", true));
  sheet.confirm = "Press Enter again to delete sheet Other and its 1,204 cells";
  r.push(std::move(sheet));
  r.push(CommandEntry::from_flat_action(fixed("insert-row-active", "Insert row above", "{\"InsertRow\":3}")));
  r.open();
  r.activate_selected();
  ASSERT_TRUE(r.pending_confirmation());
  EXPECT_EQ(*r.pending_confirmation(), "Press Enter again to delete sheet Other and its 1,204 cells");
  r.set_cursor(1);
  EXPECT_FALSE(r.pending_confirmation());
  r.set_cursor(0);
  r.activate_selected();
  EXPECT_FALSE(r.take_request().has_value());
  r.activate_selected();
  request = r.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->encoded.payload, "{\"DeleteSheet\":1}");
  // Closed and opened again, nothing is waiting.
  r.open();
  r.activate_selected();
  r.close();
  r.open();
  EXPECT_FALSE(r.pending_confirmation());
}

// A row's control, activated through its binding (by an assistive technology), chooses the row as
// a click does: a destructive one asks first (its binding then reads the question) and runs on the
// next activation of the same row; anything else in between takes the question back.
TEST(CommandPalette, ActivatingARowControlAsksLikeAClick) {
  // There is one binding per entry, with id "vorn.palette.row:" followed by the entry index. While
  // a confirmation is pending, that row's label is the question.
  CommandPalette p = filled();
  const auto bindings = p.control_action_bindings();
  ASSERT_EQ(bindings.size(), 4u);
  EXPECT_EQ(bindings[2].control_id, "vorn.palette.row:2");
  EXPECT_EQ(bindings[2].label, "Delete row");

  EXPECT_TRUE(p.activate_control("vorn.palette.row:2"));
  EXPECT_FALSE(p.take_request().has_value()) << "one activation ran a destructive row";
  ASSERT_TRUE(p.pending_confirmation());
  EXPECT_EQ(p.control_action_bindings()[2].label, "Press Enter again to run \"Delete row\"");
  EXPECT_EQ(p.control_action_bindings()[1].label, "Sum selection");
  EXPECT_TRUE(p.activate_control("vorn.palette.row:2"));
  auto request = p.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->encoded.payload, "{\"DeleteRow\":2}");
  EXPECT_FALSE(p.is_open());

  // Another row or a key in between: the next activation asks again.
  for (const bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "a key" : "another row");
    CommandPalette q = filled();
    ASSERT_TRUE(q.activate_control("vorn.palette.row:2"));
    if (by_key) {
      q.handle_event(key(NamedKey::ArrowDown), 0);
      q.set_cursor(0);
    } else {
      q.set_cursor(3);
    }
    EXPECT_FALSE(q.pending_confirmation());
    EXPECT_EQ(q.control_action_bindings()[2].label, "Delete row");
    EXPECT_TRUE(q.activate_control("vorn.palette.row:2"));
    EXPECT_FALSE(q.take_request().has_value());
    EXPECT_TRUE(q.pending_confirmation());
  }

  // A row that asks nothing runs at once; identifiers that name no row now are not the palette's.
  CommandPalette r = filled();
  EXPECT_TRUE(r.activate_control("vorn.palette.row:1"));
  request = r.take_request();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->encoded.payload, "{\"SetCells\":1}");
  for (const char* id : {"vorn.palette.row:1", "vorn.palette.row:9", "vorn.palette.row:", "vorn.palette.row:1x",
                         "vorn.palette.row:-1", "tabrin.new-sheet"}) {
    CommandPalette closed = filled();
    if (std::string_view(id) == "vorn.palette.row:1") closed.close();
    EXPECT_FALSE(closed.activate_control(id)) << id;
    EXPECT_FALSE(closed.take_request().has_value()) << id;
  }
}

// The height is 8 + 44 + 8 + 4 × 40 + 8 = 228 at width 560. Rows start at 110: y 111 is in row 0,
// and y 195 lies in row 2, which spans 190 to 230. y 105 is above the rows and x 50 is left of the
// rect.
TEST(CommandPalette, LayoutRowsAndPointer) {
  TextRenderer text(std::make_shared<FixedWidthMeasurer>());
  Theme theme = Theme::light();
  CommandPalette p = filled();
  Size size = p.desired_size();
  EXPECT_EQ(size, (Size{560, 8 + 44 + 8 + 4 * 40 + 8}));
  Rect rect{100, 50, 100 + size.width, 50 + size.height};
  Scene s;
  p.draw(s, text, theme, rect);
  // Zero open layers means `draw` popped every clip or opacity layer it pushed.
  EXPECT_EQ(s.open_layers(), 0u);
  auto texts = scene_texts(s);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Type a command"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Delete row"), texts.end());
  // Rows start below the query field: 50 + 8 + 44 + 8 = 110.
  EXPECT_EQ(p.row_at(Point{200, 111}), 0u);
  EXPECT_EQ(p.row_at(Point{200, 110 + 2 * 40 + 5}), 2u);
  EXPECT_FALSE(p.row_at(Point{200, 105}).has_value());
  EXPECT_FALSE(p.row_at(Point{50, 111}).has_value());
  p.set_cursor(2);
  p.activate_selected();  // "Delete row" asks first
  p.activate_selected();
  ASSERT_TRUE(p.take_request().has_value());

  // Many entries: at most eight rows, the cursor kept in view.
  CommandPalette many = CommandPalette::commands();
  for (int i = 0; i < 20; ++i)
    many.push(CommandEntry::from_flat_action(fixed("a" + std::to_string(i), "Action " + std::to_string(i), "{}")));
  many.open();
  EXPECT_EQ(many.desired_size().height, 8 + 44 + 8 + 8 * 40 + 8);
  many.set_cursor(15);
  Scene s2;
  many.draw(s2, text, theme, Rect{0, 0, 560, many.desired_size().height});
  auto shown = scene_texts(s2);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Action 15"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Action 0"), shown.end());
  // The rect top is 0, so rows start at 60. Slot 7 holds entry 15, which shows the view scrolled
  // to rows 8–15 to keep the cursor visible. Bindings still cover all 20 entries, not only the
  // shown ones.
  EXPECT_EQ(many.row_at(Point{10, 60 + 7 * 40 + 1}), 15u);
  EXPECT_EQ(many.control_action_bindings().size(), 20u);
}

}  // namespace
