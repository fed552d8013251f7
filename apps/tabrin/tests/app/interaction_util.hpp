// Events as the runtime delivers them, for driving the application in tests.
#pragma once

#include <chrono>
#include <string>

#include "harness.hpp"
#include "model/cell_ref.hpp"
#include "vorn_ui/event.hpp"

namespace tabrin::app::testing {

inline constexpr vorn_ui::Modifiers kCtrl = vorn_ui::modifiers::kControl;
inline constexpr vorn_ui::Modifiers kSuper = vorn_ui::modifiers::kSuper;
inline constexpr vorn_ui::Modifiers kShift = vorn_ui::modifiers::kShift;

// The same string is set as both key and text, so a typed character arrives as the key's identity
// and as the text it inserts.
inline vorn_ui::Event key(std::string ch, bool repeat = false) {
  vorn_ui::KeyEvent k;
  k.key = ch;
  k.text = ch;
  k.repeat = repeat;
  return k;
}

// No text is set, so a named key such as an arrow or Return inserts nothing.
inline vorn_ui::Event named(vorn_ui::NamedKey code, bool repeat = false) {
  vorn_ui::KeyEvent k;
  k.key = code;
  k.repeat = repeat;
  return k;
}

// Defaults to the left button; pair it with release at the same point to make a click.
inline vorn_ui::Event press(vorn_ui::Point at, std::uint8_t button = vorn_ui::buttons::kLeft) {
  return vorn_ui::PointerButton{button, vorn_ui::ButtonState::Pressed, at};
}

inline vorn_ui::Event release(vorn_ui::Point at, std::uint8_t button = vorn_ui::buttons::kLeft) {
  return vorn_ui::PointerButton{button, vorn_ui::ButtonState::Released, at};
}

// Midpoint of the rectangle: left 10, right 30, top 0, bottom 20 gives (20, 10).
inline vorn_ui::Point centre(vorn_ui::Rect r) {
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Sends one event; whether the application reported it handled.
inline bool send(Harness& h, const vorn_ui::Event& event, vorn_ui::Modifiers mods = 0, double scale = 1.0,
                 vorn_ui::Instant now = vorn_ui::clock::now()) {
  // Starts false; handle_event sets it when the application takes the event.
  bool handled = false;
  vorn_ui::widget::EventCtx ctx{now};
  h.app->handle_event(event, mods, h.state, scale, ctx, handled);
  return handled;
}

// The window's clock (frames, the status bubble) held at one instant while it lives; `at` moves it.
struct FixedClock {
  // Fixes the clock on construction and releases it on destruction. Copying is deleted, so each
  // fix is released exactly once.
  explicit FixedClock(vorn_ui::Instant instant) { at(instant); }
  ~FixedClock() { vorn_ui::clock::release_now(); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  void at(vorn_ui::Instant instant) { vorn_ui::clock::fix_now(instant); }
};

// An empty last selects the single cell, so select(h, "B2") selects B2:B2.
inline void select(Harness& h, std::string_view first, std::string_view last = {}) {
  const auto a = model::parse_cell_ref(first);
  const auto b = model::parse_cell_ref(last.empty() ? first : last);
  h.app->grid().select_range(a->col, a->row, b->col, b->row);
}

inline vorn_ui::Point cell_centre(Harness& h, std::string_view ref) {
  const auto p = model::parse_cell_ref(ref);
  // Uses the grid's cell rectangle from the last layout, so run a frame first if the layout has
  // changed.
  return centre(h.app->grid().cell_rect(p->col, p->row));
}

}  // namespace tabrin::app::testing
