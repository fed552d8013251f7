/*
 * Tests TextInput and EditableLabel with a fixed-width measurer, where each character is 0.6 of
 * the font size wide. Events go through handle_event with a modifier mask, and its result says
 * whether the input consumed the event; anything it returns false for is left to the owner.
 * Pointer presses use the caret stops recorded by the last draw, so tests draw before pressing.
 * The text is inset 6 on each side of its box, which sets the clip, the stops and the scroll
 * offsets checked here.
 */
#include "vorn_ui/text_input.hpp"

#include <gtest/gtest.h>

#include "vorn_ui/text_selection.hpp"

namespace {

using namespace vorn_ui;

// Helpers that build a typed character, a named key and a pointer press, all as pressed events.
Event ch(std::string text) { return KeyEvent{std::move(text), std::nullopt, false, KeyState::Pressed}; }
Event key(NamedKey k) { return KeyEvent{k, std::nullopt, false, KeyState::Pressed}; }
Event press(double x, double y, std::uint8_t button = buttons::kLeft) {
  return PointerButton{button, ButtonState::Pressed, Point{x, y}};
}

// Refuses space, tab and U+0085, so the typed space, the Space key and the two-byte next-line
// character are all filtered out.
bool no_space(char32_t cp) { return cp != U' ' && cp != U'\t' && cp != 0x85; }

struct Fixture {
  TextRenderer text{std::make_shared<FixedWidthMeasurer>()};
  Theme theme = Theme::light();
};

TEST(TextInput, NameBoxTypingFilterAndSubmit) {
  TextInput input = TextInput::local().with_initial_value("E2").with_char_filter(no_space).with_font_size(14).with_id(
                        "sheet_name_box").with_all_selected();
  input.apply_layout_external(Rect{0, 0, 100, 24});
  EXPECT_EQ(input.id(), "sheet_name_box");
  // Typing replaces the selected initial text; refused characters change nothing.
  for (const char* c : {"b", "2", " ", ":"}) EXPECT_TRUE(input.handle_event(ch(c), 0)) << c;
  EXPECT_TRUE(input.handle_event(key(NamedKey::Space), 0));
  EXPECT_TRUE(input.handle_event(ch("\xC2\x85"), 0));
  for (const char* c : {"D", "5"}) input.handle_event(ch(c), 0);
  // The first typed "b" replaced the selected initial text whole.
  EXPECT_EQ(input.text(), "b2:D5");
  EXPECT_FALSE(input.submitted());
  // Escape is left to the owner, which closes the input without submitting.
  EXPECT_FALSE(input.handle_event(key(NamedKey::Escape), 0));
  EXPECT_TRUE(input.handle_event(key(NamedKey::Enter), 0));
  // take_submitted clears the flag, so a second call returns false.
  EXPECT_TRUE(input.take_submitted());
  EXPECT_FALSE(input.take_submitted());
  EXPECT_EQ(input.take_text(), "b2:D5");
}

TEST(TextInput, EditingKeysAndClipboard) {
  // The local clipboard keeps these copies and pastes inside the test; it is switched off again at
  // the end.
  text_selection::use_local_clipboard(true);
  TextInput input = TextInput::local().with_initial_value("abc\xC3\xA9");
  input.handle_event(key(NamedKey::Backspace), 0);  // removes é whole
  EXPECT_EQ(input.text(), "abc");
  input.handle_event(key(NamedKey::Home), 0);
  input.handle_event(key(NamedKey::Delete), 0);
  EXPECT_EQ(input.text(), "bc");
  input.handle_event(key(NamedKey::ArrowRight), modifiers::kShift);
  input.handle_event(ch("c"), modifiers::kControl);  // copy "b"
  EXPECT_EQ(text_selection::clipboard_paste(), "b");
  input.handle_event(key(NamedKey::End), 0);
  text_selection::clipboard_copy("x\ny");
  input.handle_event(ch("v"), modifiers::kControl);  // line breaks become spaces
  EXPECT_EQ(input.text(), "bcx y");
  // Super+A selects the whole text, so the following cut takes everything.
  input.handle_event(ch("a"), modifiers::kSuper);
  input.handle_event(ch("x"), modifiers::kControl);  // cut all
  EXPECT_EQ(input.text(), "");
  EXPECT_EQ(text_selection::clipboard_paste(), "bcx y");
  EXPECT_FALSE(input.handle_event(ch("k"), modifiers::kControl));  // other chords are the owner's
  // Tab is not consumed either.
  EXPECT_FALSE(input.handle_event(key(NamedKey::Tab), 0));
  text_selection::use_local_clipboard(false);
}

TEST(TextInput, PointerPlacesTheCaretAtTheNearestStop) {
  Fixture f;
  TextInput input = TextInput::local().with_initial_value("abcd").with_font_size(10);  // 6 per character
  input.apply_layout_external(Rect{10, 0, 200, 24});
  Scene s;
  input.draw(s, f.text, f.theme);  // records the stops: x = 16, 22, 28, 34, 40
  // 27 is nearer to stop 28 than to 22, so the caret goes to 2.
  EXPECT_TRUE(input.handle_event(press(27, 10), 0));
  EXPECT_EQ(input.core().caret, 2u);
  // Dragging to 39, nearest to stop 40, extends the selection from the anchor at 2 to 4.
  EXPECT_TRUE(input.handle_event(PointerMoved{Point{39, 10}}, 0));
  EXPECT_EQ(input.core().range(), (std::pair<std::size_t, std::size_t>{2, 4}));
  EXPECT_TRUE(input.handle_event(PointerButton{buttons::kLeft, ButtonState::Released, Point{39, 10}}, 0));
  // After the release, pointer moves no longer change the selection and are not consumed.
  EXPECT_FALSE(input.handle_event(PointerMoved{Point{16, 10}}, 0));
  EXPECT_FALSE(input.handle_event(press(500, 10), 0));  // outside
}

TEST(TextInput, DrawsTextSelectionAndCaretInsideItsBox) {
  Fixture f;
  TextInput input = TextInput::local().with_initial_value("B2").with_font_size(14).with_all_selected();
  input.apply_layout_external(Rect{0, 0, 92, 25});
  Scene s;
  input.draw(s, f.text, f.theme);
  EXPECT_EQ(scene_texts(s), std::vector<std::string>{"B2"});
  EXPECT_EQ(s.open_layers(), 0u);
  bool clip = false, selection = false, caret = false;
  for (const auto& c : s.commands()) {
    // The 92-wide box minus 6 of padding on each side gives a clip from 6 to 86.
    if (const auto* p = std::get_if<cmd::PushClip>(&c)) clip = p->rect == Rect{6, 0, 86, 25};
    if (const auto* r = std::get_if<cmd::FillRect>(&c))
      selection = r->rect.left == 6 && std::abs(r->rect.width() - 2 * 14 * 0.6) < 1e-9;
    if (std::holds_alternative<cmd::Line>(c)) caret = true;
  }
  EXPECT_TRUE(clip);
  EXPECT_TRUE(selection);
  EXPECT_TRUE(caret);
}

TEST(TextInput, LongTextScrollsToKeepTheCaretVisible) {
  Fixture f;
  TextInput input = TextInput::local().with_initial_value(std::string(40, 'x')).with_font_size(10);  // 240 wide
  input.apply_layout_external(Rect{0, 0, 112, 24});                                                 // 100 inside
  Scene s;
  input.draw(s, f.text, f.theme);
  const auto* t = std::get_if<cmd::Text>(&s.commands()[3]);
  ASSERT_NE(t, nullptr);
  // The caret starts at the end, so the 240-wide text is shifted left by 240 − 100 = 140 to keep
  // its end at the right of the 100-wide inside.
  EXPECT_DOUBLE_EQ(t->origin.x, 6 - 140);
}

// A fixed-width measurer that counts the code points it was asked to measure.
class CountingMeasurer final : public TextMeasurer {
 public:
  // Adds the byte count, which equals the code point count for the all-ASCII texts used here.
  double width(std::string_view text, const TextStyle& style) const override {
    measured += text.size();
    return fixed_.width(text, style);
  }
  CaretOffsets caret_offsets(std::string_view text, const TextStyle& style, double max_width) const override {
    CaretOffsets out = fixed_.caret_offsets(text, style, max_width);
    // There is one more stop than there are characters, hence the minus one.
    measured += out.x.size() - 1;
    return out;
  }
  mutable std::size_t measured = 0;

 private:
  FixedWidthMeasurer fixed_;
};

TEST(TextInput, AVeryLongTextIsMeasuredOnceAndDrawnAsFarAsItShows) {
  auto counting = std::make_shared<CountingMeasurer>();
  TextRenderer text(counting);
  Theme theme = Theme::light();
  const std::string pasted(20000, 'x');  // 120,000 wide at size 10
  TextInput input = TextInput::local().with_initial_value(pasted).with_font_size(10);
  input.apply_layout_external(Rect{0, 0, 112, 24});  // 100 inside
  EXPECT_TRUE(input.handle_event(key(NamedKey::Home), 0));
  Scene first;
  input.draw(first, text, theme);
  // The stops of the whole text from one measurement; only the start that shows is drawn.
  EXPECT_LT(counting->measured, 2 * pasted.size());
  ASSERT_EQ(scene_texts(first).size(), 1u);
  // Only a prefix is drawn: 100 of inside width holds about 16 characters at 6 each.
  EXPECT_LT(scene_texts(first)[0].size(), 100u);
  EXPECT_TRUE(pasted.starts_with(scene_texts(first)[0]));

  // Moving the caret measures nothing again; the pointer still finds every stop.
  counting->measured = 0;
  EXPECT_TRUE(input.handle_event(key(NamedKey::ArrowRight), 0));
  Scene second;
  input.draw(second, text, theme);
  EXPECT_LT(counting->measured, 100u);
  // x = 6 + 6 × 7 + 1 lands just past stop 7 at 48, so the caret goes to 7.
  EXPECT_TRUE(input.handle_event(press(6 + 6 * 7 + 1, 10), 0));
  EXPECT_EQ(input.core().caret, 7u);

  // At the end, scrolled, the caret is where the text ends.
  EXPECT_TRUE(input.handle_event(key(NamedKey::End), 0));
  Scene third;
  input.draw(third, text, theme);
  const auto* drawn = std::get_if<cmd::Text>(&third.commands()[3]);
  ASSERT_NE(drawn, nullptr);
  // At the end, the text is shifted left by 120,000 − 100 so that its end meets the right edge of
  // the inside.
  EXPECT_DOUBLE_EQ(drawn->origin.x, 6 - (120000.0 - 100));
}

TEST(EditableLabel, CommitCancelAndClickAway) {
  struct Case {
    std::vector<Event> events;
    std::optional<EditableLabel::Outcome> want;
  };
  // begin_edit selects the whole label, so typed text replaces "Sales" unless End is pressed
  // first. Enter commits, Escape cancels with an empty text, a press outside the box commits, and
  // with none of these there is no outcome yet.
  const Case cases[] = {
      {{ch("Q"), ch("3"), key(NamedKey::Enter)}, EditableLabel::Outcome{true, "Q3"}},
      {{ch("Q"), key(NamedKey::Escape)}, EditableLabel::Outcome{false, ""}},
      {{key(NamedKey::End), ch("!"), press(500, 500)}, EditableLabel::Outcome{true, "Sales!"}},
      {{key(NamedKey::End), ch("s")}, std::nullopt},
  };
  for (const auto& c : cases) {
    EditableLabel label = EditableLabel("Sales", Rect{0, 0, 150, 28}, 14).with_id("sheet_tab_rename");
    EXPECT_FALSE(label.handle_event(ch("z"), 0));  // not editing yet
    label.begin_edit();
    for (const auto& e : c.events) EXPECT_TRUE(label.handle_event(e, 0));
    EXPECT_EQ(label.take_outcome(), c.want);
    // take_outcome hands the outcome over once and leaves nothing behind.
    EXPECT_FALSE(label.take_outcome().has_value());
    EXPECT_EQ(label.id(), "sheet_tab_rename");
  }
}

}  // namespace
