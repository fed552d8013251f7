// Input events as widgets receive them, and the modifier bits that travel with each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vorn_ui/geometry.hpp"

namespace vorn_ui {

using Modifiers = std::uint32_t;
namespace modifiers {
inline constexpr Modifiers kShift = 0x4;
inline constexpr Modifiers kControl = 0x20;
inline constexpr Modifiers kAlt = 0x100;
inline constexpr Modifiers kSuper = 0x800;
}  // namespace modifiers

// Named keys and their codes. F1 to F12 are 271 to 282.
enum class NamedKey : std::uint16_t {
  Enter = 14,
  Tab = 15,
  Space = 16,
  ArrowDown = 17,
  ArrowLeft = 18,
  ArrowRight = 19,
  ArrowUp = 20,
  End = 21,
  Home = 22,
  PageDown = 23,
  PageUp = 24,
  Backspace = 25,
  Insert = 29,
  Delete = 30,
  Escape = 42,
  F1 = 271,
  F2 = 272,
  F3 = 273,
  F4 = 274,
  F5 = 275,
  F6 = 276,
  F7 = 277,
  F8 = 278,
  F9 = 279,
  F10 = 280,
  F11 = 281,
  F12 = 282,
};

enum class KeyState : std::uint8_t { Pressed = 0, Released = 1 };
enum class ButtonState : std::uint8_t { Pressed = 0, Released = 1 };

namespace buttons {
inline constexpr std::uint8_t kLeft = 0;
inline constexpr std::uint8_t kRight = 1;
inline constexpr std::uint8_t kMiddle = 2;
}  // namespace buttons

struct KeyEvent {
  // A named key, or a character key with its text.
  std::variant<NamedKey, std::string> key;
  // Text the key produces of its own (" " for Space), if any.
  std::optional<std::string> text;
  bool repeat = false;
  KeyState state = KeyState::Pressed;

  const NamedKey* named() const { return std::get_if<NamedKey>(&key); }
  const std::string* character() const { return std::get_if<std::string>(&key); }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Positions are window pixels; widgets divide by the UI scale.
struct PointerMoved {
  Point position;
  friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
};

struct PointerButton {
  std::uint8_t button = buttons::kLeft;
  ButtonState state = ButtonState::Pressed;
  Point position;
  friend bool operator==(const PointerButton&, const PointerButton&) = default;
};

// Positive dy scrolls towards the top of the content (wheel away from the user), positive dx
// towards its left edge, whatever way the system flips the wheel.
struct Wheel {
  enum class Unit : std::uint8_t { Pixel, Line };
  Unit unit = Unit::Line;
  double dx = 0;
  double dy = 0;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};

struct PointerLeft {
  friend bool operator==(const PointerLeft&, const PointerLeft&) = default;
};

using Event = std::variant<KeyEvent, PointerMoved, PointerButton, Wheel, PointerLeft>;

// One readable line per event, for logs and test messages:
// "key char \"c\" mods 0x20", "key named 19 mods 0x4", "button 0 pressed at 10,20", ...
std::string describe_event(const Event& event, Modifiers mods);

}  // namespace vorn_ui
