/*
 * Keeps and edits one line of UTF-8 text for two widgets. FieldEditor holds the text, an edit core
 * with an anchor and caret as byte offsets, and caret stops that pair each code point boundary
 * with its x position. handle_key turns keys into edits or caret motions and reports Enter and
 * Escape back instead of acting on them. TextInput and EditableLabel wrap one editor each and turn
 * those results into a submitted flag or an outcome. Pointer presses map x to a byte offset
 * through the stops and origin saved by the last draw, so until a field has been drawn a press
 * puts the caret at the end.
 */
#include "vorn_ui/text_input.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "vorn_ui/text_selection.hpp"

namespace vorn_ui::widget {
namespace detail {
namespace {

constexpr double kInnerPad = 6.0;

// Refuses the C0 controls below 0x20, DEL (0x7f) and the C1 controls 0x80 to 0x9f; tab, newline
// and carriage return are all below 0x20.
bool default_allowed(char32_t cp) { return cp >= 0x20 && cp != 0x7f && !(cp >= 0x80 && cp < 0xa0); }

}  // namespace

void FieldEditor::set_text(std::string text) {
  // Invalid UTF-8 is repaired by glib before storing, so every later step can walk the text by
  // code points.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* repaired = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = repaired;
    g_free(repaired);
  }
  text_ = std::move(text);
  core_ = text_edit::EditCore::at(text_.size());
  // With no stops a press places the caret at the end until the next draw measures the new text.
  stops_.clear();
  origin_ = 0;
}

// With the whole text selected, the next typed character replaces it.
void FieldEditor::select_all() {
  core_.anchor = 0;
  core_.caret = text_.size();
}

// Edits whose range lies past the text are clamped: on a 5-byte text, start 7 and length 3 become
// start 5 and length 0, so the replacement is appended. The core is then clamped so neither anchor
// nor caret points past the new end.
void FieldEditor::apply(const text_edit::Edit& edit) {
  if (edit.is_empty()) return;
  std::size_t start = std::min(edit.start, text_.size());
  std::size_t length = std::min(edit.length, text_.size() - start);
  text_.replace(start, length, edit.replacement);
  core_.clamp_to(text_.size());
}

// Walks the input one code point at a time; glib returns -1 for an invalid sequence and -2 for a
// cut-off one, and both are dropped along with refused characters. The bytes kept replace the
// selection, or go in at the caret, as one edit.
void FieldEditor::insert_filtered(std::string_view typed) {
  std::string kept;
  const char* end = typed.data() + typed.size();
  for (const char* p = typed.data(); p < end;) {
    const char* next = g_utf8_find_next_char(p, end);
    if (!next) next = end;
    gunichar cp = g_utf8_get_char_validated(p, static_cast<gssize>(next - p));
    bool valid = cp != static_cast<gunichar>(-1) && cp != static_cast<gunichar>(-2);
    // Control characters never enter a single-line field, whatever the filter says.
    if (valid && default_allowed(static_cast<char32_t>(cp)) && (!filter_ || filter_(static_cast<char32_t>(cp))))
      kept.append(p, next);
    p = next;
  }
  if (kept.empty()) return;  // a refused key changes nothing, the selection included
  apply(core_.insert(text_, kept));
}

FieldEditor::KeyResult FieldEditor::handle_key(const KeyEvent& key, Modifiers mods) {
  // Ctrl or Super makes a character key a shortcut; Shift only changes how caret motions below
  // treat the selection.
  const bool chord = mods & (modifiers::kControl | modifiers::kSuper);
  const bool extend = mods & modifiers::kShift;
  // Plain characters are typed; with a chord only a, c, x and v are taken, and every other chord
  // is left to the caller.
  if (const std::string* ch = key.character()) {
    if (!chord) {
      insert_filtered(*ch);
      return KeyResult::Handled;
    }
    if (*ch == "a") {
      select_all();
    } else if (*ch == "c" || *ch == "x") {
      // Copy or cut with nothing selected is still consumed, so the chord does not reach anything
      // else.
      if (!core_.has_selection()) return KeyResult::Handled;
      auto [start, end] = core_.range();
      text_selection::clipboard_copy(std::string_view(text_).substr(start, end - start));
      // Inserting nothing over the selection deletes it, after it has gone to the clipboard.
      if (*ch == "x") apply(core_.insert(text_, ""));
    } else if (*ch == "v") {
      if (auto pasted = text_selection::clipboard_paste()) {
        // Line breaks and tabs become spaces so pasted text stays on one line; left as they are,
        // default_allowed would drop them, so "a\nb" would become "ab" instead of "a b".
        std::replace_if(pasted->begin(), pasted->end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        insert_filtered(*pasted);
      }
    } else {
      return KeyResult::Ignored;
    }
    return KeyResult::Handled;
  }
  switch (*key.named()) {
    // Enter and Escape change nothing here: the owner decides whether they commit, cancel or
    // submit.
    case NamedKey::Enter: return KeyResult::Enter;
    case NamedKey::Escape: return KeyResult::Escape;
    // Space goes through the same filter as any typed character.
    case NamedKey::Space: insert_filtered(" "); return KeyResult::Handled;
    case NamedKey::ArrowLeft: core_.motion(text_, text_edit::kLeft, extend); return KeyResult::Handled;
    case NamedKey::ArrowRight: core_.motion(text_, text_edit::kRight, extend); return KeyResult::Handled;
    case NamedKey::Home: core_.motion(text_, text_edit::kLineStart, extend); return KeyResult::Handled;
    case NamedKey::End: core_.motion(text_, text_edit::kLineEnd, extend); return KeyResult::Handled;
    case NamedKey::Backspace: apply(core_.delete_backward(text_, 0)); return KeyResult::Handled;
    case NamedKey::Delete: apply(core_.delete_forward(text_, 0)); return KeyResult::Handled;
    default: return KeyResult::Ignored;
  }
}

// Takes the x offset to the field's text start by subtracting origin_, then picks the stop nearest
// to it; on a tie the earlier stop wins. Stops at 0, 7 and 14 with a local x of 10 are 10, 3 and 4
// away, so the second stop is chosen. The result is clamped in case the stops predate a shorter
// text.
std::size_t FieldEditor::nearest_stop(double x) const {
  if (stops_.empty()) return text_.size();
  x -= origin_;
  auto best = std::min_element(stops_.begin(), stops_.end(), [x](const auto& a, const auto& b) {
    return std::abs(a.second - x) < std::abs(b.second - x);
  });
  return std::min(best->first, text_.size());
}

void FieldEditor::press(Point position, Modifiers mods) {
  core_.caret = nearest_stop(position.x);
  // Shift keeps the old anchor, so a shift-click extends the selection up to the click.
  if (!(mods & modifiers::kShift)) core_.anchor = core_.caret;
  dragging_ = true;
}

void FieldEditor::drag(Point position) {
  // Moves only the caret; the anchor stays where the press put it, which selects the text dragged
  // over.
  if (dragging_) core_.caret = nearest_stop(position.x);
}

void FieldEditor::draw(Scene& scene, const TextRenderer& renderer, const Theme& theme, Rect rect, bool focused) {
  const Colors& c = theme.colors;
  scene.fill_rounded_rect(RoundedRect{rect, 4.0}, c.canvas);
  scene.stroke_rounded_rect(RoundedRect{rect.inset(0.75), 3.25}, focused ? c.accent : c.outline,
                            StrokeStyle{focused ? 1.5 : 1.0, {}, 4.0});
  // Text area: the field minus a fixed horizontal padding on each side; the full height is kept.
  Rect inner = rect.inset(kInnerPad, 0, kInnerPad, 0);

  // Caret stops at every code point boundary, before scrolling: one measurement of the text while
  // it stays the same.
  const std::size_t computed = offsets_.computed();
  // The cache bumps its counter only when it measures again, so a changed count means the stops
  // must be rebuilt.
  const std::vector<double>& offsets = offsets_.offsets(renderer, text_, font_size_);
  // Each stop pairs a byte offset with the x of the boundary there, so there is one stop more than
  // code points and the last sits at the end of the text.
  if (offsets_.computed() != computed || stops_.size() != offsets.size()) {
    stops_.clear();
    std::size_t b = 0;
    for (const double x : offsets) {
      stops_.emplace_back(b, x);
      b = text_edit::next_boundary(text_, b);
    }
  }
  // Finds the first stop at or after the byte offset; an offset past the last stop takes the x of
  // the end of the text.
  auto x_of = [&](std::size_t offset) {
    const auto at = std::lower_bound(stops_.begin(), stops_.end(), offset,
                                     [](const auto& stop, std::size_t b) { return stop.first < b; });
    return at == stops_.end() ? stops_.back().second : at->second;
  };
  // Scroll just enough to keep the caret inside the field.
  double caret_x = x_of(core_.caret);
  double width = std::max(0.0, inner.width());
  // Scrolls only as far as needed. With a field 100 wide, a text 300 wide and the caret at x 250
  // while scroll is 0, scroll becomes 150 and the caret sits at the right edge. The clamp below
  // keeps the end of the text from moving left of the right edge.
  if (caret_x - scroll_ > width) scroll_ = caret_x - width;
  if (caret_x - scroll_ < 0) scroll_ = caret_x;
  scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, stops_.back().second - width));
  // Saved for nearest_stop, which turns pointer x back into a text offset.
  origin_ = inner.left - scroll_;

  // The line height comes from measuring an empty string, so it does not depend on the text.
  double line = renderer.measure("", font_size_).height;
  double top = rect.top + (rect.height() - line) / 2;
  // Everything up to pop_layer is clipped to the text area, so scrolled-out text and the selection
  // do not spill into the padding.
  scene.push_clip(inner);
  if (focused && core_.has_selection()) {
    auto [s, e] = core_.range();
    // The selection is shown only while the field has focus.
    scene.fill_rect(Rect{inner.left + x_of(s) - scroll_, top, inner.left + x_of(e) - scroll_, top + line},
                    c.accent.with_alpha_factor(0.3f));
  }
  // Long texts are drawn only as far as the visible right edge reaches, counted from the start of
  // the text.
  renderer.draw_text(scene, renderer.drawn_prefix(text_, font_size_, scroll_ + width),
                     Point{inner.left - scroll_, top}, font_size_, c.text);
  if (focused) {
    // Rounding and adding half a unit puts the caret on a pixel centre so it stays sharp.
    double x = std::round(inner.left + caret_x - scroll_) + 0.5;
    scene.line(Point{x, top + 1}, Point{x, top + line - 1}, c.accent, StrokeStyle{1.5, {}, 4.0});
  }
  scene.pop_layer();
}

}  // namespace detail

// The builders act on rvalues, so they chain on a freshly made TextInput and move it along.
TextInput TextInput::with_initial_value(std::string text) && {
  field_.set_text(std::move(text));
  return std::move(*this);
}
TextInput TextInput::with_char_filter(CharFilter filter) && {
  field_.set_filter(std::move(filter));
  return std::move(*this);
}
TextInput TextInput::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}
TextInput TextInput::with_font_size(float size) && {
  field_.set_font_size(size);
  return std::move(*this);
}
TextInput TextInput::with_all_selected() && {
  field_.select_all();
  return std::move(*this);
}

// Enter sets the submitted flag; Escape and ignored keys return false. Only the left button
// counts; a release is reported as handled only if it ended a drag, and a press outside rect_ is
// left to others.
bool TextInput::handle_event(const Event& event, Modifiers mods) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    switch (field_.handle_key(*key, mods)) {
      case detail::FieldEditor::KeyResult::Enter: submitted_ = true; return true;
      case detail::FieldEditor::KeyResult::Handled: return true;
      default: return false;
    }
  }
  if (const auto* button = std::get_if<PointerButton>(&event)) {
    if (button->button != buttons::kLeft) return false;
    if (button->state == ButtonState::Released) {
      bool was = field_.dragging();
      field_.release();
      return was;
    }
    if (!rect_.contains(button->position)) return false;
    field_.press(button->position, mods);
    return true;
  }
  if (const auto* move = std::get_if<PointerMoved>(&event); move && field_.dragging()) {
    field_.drag(move->position);
    return true;
  }
  return false;
}

void TextInput::draw(Scene& scene, const TextRenderer& text, const Theme& theme) {
  // A TextInput is always drawn with focus, caret and selection included.
  field_.draw(scene, text, theme, rect_, true);
}

// Hands out the text and leaves the field empty with its caret state reset.
std::string TextInput::take_text() {
  std::string out = field_.text();
  field_.set_text({});
  return out;
}

// Reads and clears the flag, so each Enter is reported once.
bool TextInput::take_submitted() { return std::exchange(submitted_, false); }

EditableLabel::EditableLabel(std::string text, Rect rect, float font_size) : rect_(rect) {
  field_.set_text(std::move(text));
  field_.set_font_size(font_size);
}

EditableLabel EditableLabel::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

// Starting an edit selects everything, so typing replaces the label, and forgets any earlier
// outcome.
void EditableLabel::begin_edit() {
  editing_ = true;
  outcome_.reset();
  field_.select_all();
}

bool EditableLabel::handle_event(const Event& event, Modifiers mods) {
  // Until begin_edit the label takes no events.
  if (!editing_) return false;
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    switch (field_.handle_key(*key, mods)) {
      case detail::FieldEditor::KeyResult::Enter:
        editing_ = false;
        // Enter commits the text as it is; Escape below reports a cancel with no text.
        outcome_ = Outcome{true, field_.text()};
        return true;
      case detail::FieldEditor::KeyResult::Escape:
        editing_ = false;
        outcome_ = Outcome{false, {}};
        return true;
      case detail::FieldEditor::KeyResult::Handled: return true;
      default: return false;
    }
  }
  if (const auto* button = std::get_if<PointerButton>(&event)) {
    // Releases are taken from any button, unlike TextInput, which answers only the left one.
    if (button->state == ButtonState::Released) {
      bool was = field_.dragging();
      field_.release();
      return was;
    }
    if (!rect_.contains(button->position)) {
      // A press elsewhere keeps what was typed, as leaving a field does.
      editing_ = false;
      outcome_ = Outcome{true, field_.text()};
      return true;
    }
    // Any press inside is consumed, but only the left button moves the caret.
    if (button->button == buttons::kLeft) field_.press(button->position, mods);
    return true;
  }
  if (const auto* move = std::get_if<PointerMoved>(&event); move && field_.dragging()) {
    field_.drag(move->position);
    return true;
  }
  return false;
}

void EditableLabel::draw(Scene& scene, const TextRenderer& text, const Theme& theme) {
  field_.draw(scene, text, theme, rect_, editing_);
}

// One-shot: the outcome is returned once and then cleared.
std::optional<EditableLabel::Outcome> EditableLabel::take_outcome() { return std::exchange(outcome_, std::nullopt); }

}  // namespace vorn_ui::widget
