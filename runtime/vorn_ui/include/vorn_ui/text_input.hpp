// Single-line text fields the application lays out itself: TextInput (submits on Enter) and
// EditableLabel (a label edited in place: Enter or a click elsewhere commits, Escape cancels).
// Both keep the text and an EditCore; drawing records where the caret can stop so that a pointer
// press can place it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text_edit.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn_ui::widget {

using CharFilter = std::function<bool(char32_t)>;

namespace detail {

// What TextInput and EditableLabel share: text, caret, keys, pointer and drawing.
class FieldEditor {
 public:
  enum class KeyResult { Ignored, Handled, Enter, Escape };

  const std::string& text() const { return text_; }
  void set_text(std::string text);
  void select_all();
  const text_edit::EditCore& core() const { return core_; }
  void set_filter(CharFilter filter) { filter_ = std::move(filter); }
  void set_font_size(float size) { font_size_ = size; }
  float font_size() const { return font_size_; }

  KeyResult handle_key(const KeyEvent& key, Modifiers mods);
  // Places the caret at the stop nearest to x (extending with Shift).
  void press(Point position, Modifiers mods);
  void drag(Point position);
  void release() { dragging_ = false; }
  bool dragging() const { return dragging_; }

  void draw(Scene& scene, const TextRenderer& text, const Theme& theme, Rect rect, bool focused);

 private:
  void insert_filtered(std::string_view typed);
  void apply(const text_edit::Edit& edit);
  std::size_t nearest_stop(double x) const;

  std::string text_;
  text_edit::EditCore core_;
  CharFilter filter_;
  float font_size_ = 14.0f;
  double scroll_ = 0;
  bool dragging_ = false;
  // Byte offsets of the caret stops and their x from the start of the text, measured when the text
  // changes; the start was drawn at `origin_` in the last draw.
  CaretOffsetCache offsets_;
  std::vector<std::pair<std::size_t, double>> stops_;
  double origin_ = 0;
};

}  // namespace detail

class TextInput {
 public:
  // An input that belongs to the application alone (not bound to the document).
  static TextInput local() { return TextInput{}; }
  TextInput with_initial_value(std::string text) &&;
  TextInput with_char_filter(CharFilter filter) &&;
  TextInput with_id(std::string id) &&;
  TextInput with_font_size(float size) &&;
  TextInput with_all_selected() &&;

  void apply_layout_external(Rect rect) { rect_ = rect; }
  Rect rect() const { return rect_; }
  // True when the input used the event. Positions are in layout units.
  bool handle_event(const Event& event, Modifiers mods);
  void draw(Scene& scene, const TextRenderer& text, const Theme& theme);

  const std::string& text() const { return field_.text(); }
  std::string take_text();
  // True once after Enter was pressed.
  bool take_submitted();
  bool submitted() const { return submitted_; }
  const std::string& id() const { return id_; }
  const text_edit::EditCore& core() const { return field_.core(); }

 private:
  detail::FieldEditor field_;
  Rect rect_;
  std::string id_;
  bool submitted_ = false;
};

class EditableLabel {
 public:
  struct Outcome {
    bool committed = false;  // false: cancelled
    std::string text;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  EditableLabel(std::string text, Rect rect, float font_size);
  EditableLabel with_id(std::string id) &&;
  // Starts editing with the whole text selected.
  void begin_edit();
  bool editing() const { return editing_; }

  void apply_layout_external(Rect rect) { rect_ = rect; }
  Rect rect() const { return rect_; }
  bool handle_event(const Event& event, Modifiers mods);
  void draw(Scene& scene, const TextRenderer& text, const Theme& theme);

  const std::string& text() const { return field_.text(); }
  const std::string& id() const { return id_; }
  // The committed text or the cancellation, once, after editing ended.
  std::optional<Outcome> take_outcome();

 private:
  detail::FieldEditor field_;
  Rect rect_;
  std::string id_;
  bool editing_ = false;
  std::optional<Outcome> outcome_;
};

}  // namespace vorn_ui::widget

namespace vorn_ui {
using widget::EditableLabel;
using widget::TextInput;
}  // namespace vorn_ui
