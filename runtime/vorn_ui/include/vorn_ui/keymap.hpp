// Turns SDL2 events into the runtime's events.
//
// - Typed characters come from SDL's text-input events, so keyboard layouts and input methods work.
// - A Control or Super chord arrives as the key's lower-case character with Shift kept in the
//   modifier bits (Control+Shift+F is "f" with Shift and Control), and the text SDL may also
//   produce for that key is dropped.
// - Named keys (Enter, arrows, Space, F2, ...) arrive by code; Space carries the text " ".
// - Only presses are delivered; releases of keys are not. Lone modifier keys are not delivered.
// - The wheel is reported in lines with SDL's flipped direction undone.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "vorn_ui/event.hpp"

namespace vorn_ui::keymap {

std::optional<NamedKey> named_key(SDL_Keycode key);
Modifiers modifiers_from_sdl(std::uint16_t sdl_mods);

struct Translated {
  Event event;
  Modifiers mods = 0;
  friend bool operator==(const Translated&, const Translated&) = default;
};

class SdlEventTranslator {
 public:
  // `current_mods` is SDL's modifier state now (SDL_GetModState), used for pointer events.
  std::vector<Translated> translate(const SDL_Event& event, std::uint16_t current_mods);

 private:
  // Text that the last key press also produces and that is dropped when it follows (the text of a
  // chord, the space of Space). Other text, such as an input method's commit, still comes through.
  std::vector<std::string> echo_texts_;
  bool last_repeat_ = false;
  Modifiers last_mods_ = 0;
};

}  // namespace vorn_ui::keymap
