// Keys typed for an edit that was lost with its sheet are dropped until a deliberate move or a
// pause (see typing_hold.hpp).
#include "app/typing_hold.hpp"

#include <string>
#include <string_view>

namespace tabrin::app {

namespace {

// Whether the key is one the lost edit would have taken (text, Space, Backspace, Delete, Return,
// Tab, Escape, the editor's paste and cut) or a chord that writes cells when nothing is being
// edited (paste, cut, fill down, fill right).
bool belongs_to_typing(const vorn_ui::KeyEvent& key, vorn_ui::Modifiers mods) {
  const bool chord = (mods & (vorn_ui::modifiers::kControl | vorn_ui::modifiers::kSuper)) != 0;
  if (const std::string* c = key.character()) {
    if (!chord) return true;
    return c->size() == 1 && std::string_view("vVxXdDrR").find((*c)[0]) != std::string_view::npos;
  }
  switch (*key.named()) {
    case vorn_ui::NamedKey::Enter:
    case vorn_ui::NamedKey::Tab:
    case vorn_ui::NamedKey::Space:
    case vorn_ui::NamedKey::Backspace:
    case vorn_ui::NamedKey::Delete:
    case vorn_ui::NamedKey::Escape:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TypingHold::drops(const vorn_ui::KeyEvent& key, vorn_ui::Modifiers mods, vorn_ui::Instant now) {
  if (!active(now)) {
    last_.reset();
    return false;
  }
  if (!belongs_to_typing(key, mods)) {
    last_.reset();
    return false;
  }
  last_ = now;
  return true;
}

}  // namespace tabrin::app
