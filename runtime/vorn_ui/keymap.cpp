/*
 * Turns SDL events into the runtime's key, pointer, wheel and leave events, each paired with its
 * modifiers. Named keys become key events at once, and chords with Control or Super become a
 * character event built from the key code. A plain character waits for SDL's text-input event,
 * which carries the text; the translator keeps that press's repeat flag and modifiers until then.
 * SDL can also send text for a space or a chord, so the press records those texts in echo_texts_,
 * and a text-input event that matches one is dropped so the key is not delivered twice.
 */
#include "vorn_ui/keymap.hpp"

#include <algorithm>
#include <string>

#include "common/utf8.hpp"

namespace vorn_ui::keymap {
namespace {

struct NamedEntry {
  SDL_Keycode sdl;
  NamedKey key;
};

// Three SDL codes map to Enter (Return, keypad Enter, Return2); named_key scans this table in
// order and returns the first match.
constexpr NamedEntry kNamedKeys[] = {
    {SDLK_RETURN, NamedKey::Enter},     {SDLK_KP_ENTER, NamedKey::Enter},     {SDLK_RETURN2, NamedKey::Enter},
    {SDLK_TAB, NamedKey::Tab},          {SDLK_SPACE, NamedKey::Space},        {SDLK_DOWN, NamedKey::ArrowDown},
    {SDLK_LEFT, NamedKey::ArrowLeft},   {SDLK_RIGHT, NamedKey::ArrowRight},   {SDLK_UP, NamedKey::ArrowUp},
    {SDLK_END, NamedKey::End},          {SDLK_HOME, NamedKey::Home},          {SDLK_PAGEDOWN, NamedKey::PageDown},
    {SDLK_PAGEUP, NamedKey::PageUp},    {SDLK_BACKSPACE, NamedKey::Backspace}, {SDLK_INSERT, NamedKey::Insert},
    {SDLK_DELETE, NamedKey::Delete},    {SDLK_ESCAPE, NamedKey::Escape},      {SDLK_F1, NamedKey::F1},
    {SDLK_F2, NamedKey::F2},            {SDLK_F3, NamedKey::F3},              {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5},            {SDLK_F6, NamedKey::F6},              {SDLK_F7, NamedKey::F7},
    {SDLK_F8, NamedKey::F8},            {SDLK_F9, NamedKey::F9},              {SDLK_F10, NamedKey::F10},
    {SDLK_F11, NamedKey::F11},          {SDLK_F12, NamedKey::F12},
};

// Modifier and lock keys produce no event of their own; their state reaches the runtime only
// through the modifier mask of later events.
bool is_modifier_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
    case SDLK_LGUI: case SDLK_RGUI: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_MODE:
    case SDLK_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// The character a key code stands for, lower-cased for ASCII letters; nothing for keys without one.
std::optional<std::string> chord_character(SDL_Keycode key) {
  // Key codes made from a scancode (arrows, function keys, keypad) carry SDLK_SCANCODE_MASK and
  // stand for no character.
  if (key & SDLK_SCANCODE_MASK) return std::nullopt;
  auto cp = static_cast<std::uint32_t>(key);
  // Control characters, DEL, surrogates and values past the Unicode range give nothing.
  if (cp < 0x20 || cp == 0x7f || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // For example, a key code of 'A' (0x41) becomes 'a' (0x61), so a chord always reports the
  // lower-case letter.
  if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
  std::string out;
  common::append_utf8(out, cp);
  return out;
}

// Only the left, right and middle buttons map; translate drops every other button.
std::optional<std::uint8_t> button_index(std::uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return buttons::kLeft;
    case SDL_BUTTON_RIGHT: return buttons::kRight;
    case SDL_BUTTON_MIDDLE: return buttons::kMiddle;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<NamedKey> named_key(SDL_Keycode key) {
  for (const auto& e : kNamedKeys)
    if (e.sdl == key) return e.key;
  return std::nullopt;
}

// KMOD_SHIFT and the other masks cover both the left and the right key, so either side sets the
// flag.
Modifiers modifiers_from_sdl(std::uint16_t sdl_mods) {
  Modifiers m = 0;
  if (sdl_mods & KMOD_SHIFT) m |= modifiers::kShift;
  if (sdl_mods & KMOD_CTRL) m |= modifiers::kControl;
  if (sdl_mods & KMOD_ALT) m |= modifiers::kAlt;
  if (sdl_mods & KMOD_GUI) m |= modifiers::kSuper;
  return m;
}

// current_mods is used for pointer, wheel and window events, which carry no modifier state of
// their own; key events use their keysym's modifiers.
std::vector<Translated> SdlEventTranslator::translate(const SDL_Event& e, std::uint16_t current_mods) {
  std::vector<Translated> out;
  switch (e.type) {
    case SDL_KEYDOWN: {
      SDL_Keycode sym = e.key.keysym.sym;
      Modifiers mods = modifiers_from_sdl(e.key.keysym.mod);
      bool repeat = e.key.repeat != 0;
      // This breaks before echo_texts_ is cleared, so pressing Shift between a key and its text
      // keeps the echo record.
      if (is_modifier_key(sym)) break;
      echo_texts_.clear();
      if (auto named = named_key(sym)) {
        KeyEvent k{*named, std::nullopt, repeat, KeyState::Pressed};
        // Space is a named key that also types text. It is sent here with the text " ", and that
        // text is recorded so SDL's text-input event for it is dropped.
        if (*named == NamedKey::Space) {
          k.text = " ";
          echo_texts_.push_back(" ");
        }
        out.push_back({k, mods});
        break;
      }
      // For example, Ctrl+Shift+K gives the event "k" and records both "k" and "K", because a text
      // event that follows the chord may carry either form.
      if (mods & (modifiers::kControl | modifiers::kSuper)) {
        if (auto ch = chord_character(sym)) {
          echo_texts_.push_back(*ch);
          if (ch->size() == 1 && *ch >= "a" && *ch <= "z")
            echo_texts_.push_back(std::string(1, static_cast<char>((*ch)[0] - 'a' + 'A')));
          out.push_back({KeyEvent{*ch, std::nullopt, repeat, KeyState::Pressed}, mods});
        }
        break;
      }
      // A plain character: its text follows as a text-input event.
      last_repeat_ = repeat;
      last_mods_ = mods;
      break;
    }
    // A release ends the window in which echo text is expected, so a later identical text counts
    // as typed.
    case SDL_KEYUP:
      echo_texts_.clear();
      break;
    case SDL_TEXTINPUT: {
      std::string text(e.text.text);
      // Matching is only against the texts the press just before recorded, and the record is
      // cleared either way, so it covers one text event at most.
      bool echo = std::find(echo_texts_.begin(), echo_texts_.end(), text) != echo_texts_.end();
      echo_texts_.clear();
      if (echo || text.empty()) break;
      out.push_back({KeyEvent{text, std::nullopt, last_repeat_, KeyState::Pressed}, last_mods_});
      break;
    }
    case SDL_MOUSEMOTION:
      out.push_back({PointerMoved{Point{static_cast<double>(e.motion.x), static_cast<double>(e.motion.y)}},
                     modifiers_from_sdl(current_mods)});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto b = button_index(e.button.button);
      if (!b) break;
      out.push_back({PointerButton{*b, e.type == SDL_MOUSEBUTTONDOWN ? ButtonState::Pressed : ButtonState::Released,
                                   Point{static_cast<double>(e.button.x), static_cast<double>(e.button.y)}},
                     modifiers_from_sdl(current_mods)});
      break;
    }
    case SDL_MOUSEWHEEL: {
      double x = e.wheel.preciseX, y = e.wheel.preciseY;
      // Flipped (natural) scrolling reports negated values; negating them again restores the
      // physical direction.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      // A scroll of zero on both axes is dropped. A zero x is passed as 0.0 rather than negated,
      // so no negative zero reaches the runtime.
      if (x == 0 && y == 0) break;
      // SDL counts x positive to the right; the runtime counts towards the content's left edge.
      out.push_back({Wheel{Wheel::Unit::Line, x == 0 ? 0.0 : -x, y}, modifiers_from_sdl(current_mods)});
      break;
    }
    case SDL_WINDOWEVENT:
      // Only leaving the window is forwarded; every other window event produces nothing.
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) out.push_back({PointerLeft{}, modifiers_from_sdl(current_mods)});
      break;
    default:
      break;
  }
  return out;
}

}  // namespace vorn_ui::keymap
