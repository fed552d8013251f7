/*
 * Formats an input event and the modifier state as one line of text by visiting the event variant.
 * Named keys print their enum number, character keys their text, and modifiers appear in hex with
 * a 0x prefix.
 */
#include "vorn_ui/event.hpp"

#include <fmt/format.h>

namespace vorn_ui {

std::string describe_event(const Event& event, Modifiers mods) {
  struct Visitor {
    Modifiers mods;
    std::string operator()(const KeyEvent& k) const {
      // A key is taken to be either named or a character: when named() is null, character() is
      // dereferenced without a check.
      std::string key = k.named() ? fmt::format("named {}", static_cast<unsigned>(*k.named()))
                                  : fmt::format("char \"{}\"", *k.character());
      return fmt::format("key {}{}{} mods {:#x}", key, k.repeat ? " repeat" : "",
                         k.state == KeyState::Released ? " released" : "", mods);
    }
    // Moves, wheels and leaves print no modifiers; only keys and buttons include them.
    std::string operator()(const PointerMoved& m) const {
      return fmt::format("move {},{}", m.position.x, m.position.y);
    }
    std::string operator()(const PointerButton& b) const {
      return fmt::format("button {} {} at {},{} mods {:#x}", b.button,
                         b.state == ButtonState::Pressed ? "pressed" : "released", b.position.x, b.position.y, mods);
    }
    std::string operator()(const Wheel& w) const {
      return fmt::format("wheel {} {},{}", w.unit == Wheel::Unit::Line ? "lines" : "pixels", w.dx, w.dy);
    }
    std::string operator()(const PointerLeft&) const { return "leave"; }
  };
  return std::visit(Visitor{mods}, event);
}

}  // namespace vorn_ui
