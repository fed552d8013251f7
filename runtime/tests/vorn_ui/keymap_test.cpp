/*
 * Tests the translation of SDL input events into the window's own key, pointer and wheel events.
 * SdlEventTranslator keeps state between calls: a printable key press yields nothing and the text
 * event after it yields the character, while a chord or named key yields its event from the press
 * and the echo of its own text is then dropped. For this reason the tests feed whole event
 * sequences through run and compare the flattened output. SDL modifier masks are mapped to a bit
 * set in which left and right variants merge and lock states vanish.
 */
#include "vorn_ui/keymap.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vorn_ui::keymap {
// Readable failure messages.
void PrintTo(const Translated& t, std::ostream* os) { *os << describe_event(t.event, t.mods); }
}  // namespace vorn_ui::keymap

namespace {

using namespace vorn_ui;
using keymap::SdlEventTranslator;
using keymap::Translated;

// Builds a zero-filled press event; only type, state, repeat, keycode and modifiers are set, and
// everything else stays zero.
SDL_Event key_down(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

// Reuses key_down and then flips type and state, so a release carries the same keycode and
// modifiers as the press.
SDL_Event key_up(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e = key_down(sym, mod);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  return e;
}

// Copies at most one byte less than the buffer size; because the event is zero-filled, the text
// stays terminated even when it is cut short.
SDL_Event text_input(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
  return e;
}

// Expected result for typed text: the text itself as the key, no separate text field, and the
// given repeat mark.
Translated character(std::string text, Modifiers mods, bool repeat = false) {
  return Translated{KeyEvent{std::move(text), std::nullopt, repeat, KeyState::Pressed}, mods};
}
// Expected result for a named key, optionally with the text it types; it is never marked as a
// repeat.
Translated named(NamedKey key, Modifiers mods, std::optional<std::string> text = std::nullopt) {
  return Translated{KeyEvent{key, std::move(text), false, KeyState::Pressed}, mods};
}

// Passes KMOD_NONE as the separate modifier state, so key results take their modifiers only from
// each event's own keysym, and events that yield nothing simply add nothing.
std::vector<Translated> run(SdlEventTranslator& t, std::initializer_list<SDL_Event> events) {
  std::vector<Translated> out;
  for (const auto& e : events) {
    auto part = t.translate(e, KMOD_NONE);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Each listed SDL key maps to the given numeric NamedKey value, and both Enter keys share one
// value; letters, digits, modifier keys and punctuation map to none.
TEST(KeyMap, NamedKeyTable) {
  const std::pair<SDL_Keycode, unsigned> table[] = {
      {SDLK_RETURN, 14},    {SDLK_KP_ENTER, 14}, {SDLK_TAB, 15},     {SDLK_SPACE, 16},    {SDLK_DOWN, 17},
      {SDLK_LEFT, 18},      {SDLK_RIGHT, 19},    {SDLK_UP, 20},      {SDLK_END, 21},      {SDLK_HOME, 22},
      {SDLK_PAGEDOWN, 23},  {SDLK_PAGEUP, 24},   {SDLK_BACKSPACE, 25}, {SDLK_DELETE, 30}, {SDLK_ESCAPE, 42},
      {SDLK_F1, 271},       {SDLK_F2, 272},      {SDLK_F12, 282},
  };
  for (auto [sym, code] : table) {
    auto key = keymap::named_key(sym);
    ASSERT_TRUE(key.has_value()) << SDL_GetKeyName(sym);
    EXPECT_EQ(static_cast<unsigned>(*key), code) << SDL_GetKeyName(sym);
  }
  for (SDL_Keycode sym : {SDLK_a, SDLK_4, SDLK_LSHIFT, SDLK_LCTRL, SDLK_COMMA})
    EXPECT_FALSE(keymap::named_key(sym).has_value()) << SDL_GetKeyName(sym);
}

// Left and right variants set the same bit, and combined masks OR together, so LSHIFT|RCTRL gives
// 0x4|0x20 = 0x24; the num and caps lock states add nothing.
TEST(KeyMap, ModifierBits) {
  const std::pair<Uint16, Modifiers> table[] = {
      {KMOD_NONE, 0},
      {KMOD_LSHIFT, 0x4},
      {KMOD_RSHIFT, 0x4},
      {KMOD_LCTRL, 0x20},
      {KMOD_RCTRL, 0x20},
      {KMOD_LGUI, 0x800},
      {KMOD_LALT, 0x100},
      {KMOD_LSHIFT | KMOD_RCTRL, 0x24},
      {KMOD_CTRL | KMOD_GUI | KMOD_SHIFT, 0x824},
      {KMOD_NUM | KMOD_CAPS, 0},
  };
  for (auto [sdl, bits] : table) EXPECT_EQ(keymap::modifiers_from_sdl(sdl), bits) << std::hex << sdl;
}

// Presses of printable keys and all releases yield nothing; each character comes from the
// following text event and carries the press's modifiers, so shift gives 0x4 on "A".
TEST(KeyMap, TypedCharactersComeFromTextInput) {
  SdlEventTranslator t;
  auto got = run(t, {key_down(SDLK_4), text_input("4"), key_up(SDLK_4), key_down(SDLK_a, KMOD_LSHIFT),
                     text_input("A"), key_down(SDLK_e), text_input("\xC3\xA9")});
  std::vector<Translated> want{character("4", 0), character("A", 0x4), character("\xC3\xA9", 0)};
  EXPECT_EQ(got, want);
}

// Text with no key press before it, as an input method commits it, becomes one character event
// with no modifiers.
TEST(KeyMap, InputMethodTextWithoutKeyIsOneEvent) {
  SdlEventTranslator t;
  auto got = run(t, {text_input("\xE6\x97\xA5\xE6\x9C\xAC")});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], character("\xE6\x97\xA5\xE6\x9C\xAC", 0));
}

// A ctrl or GUI chord produces its event from the press, using the keycode's lower-case text and
// keeping shift in the modifiers; the text the system also types, such as "F", is dropped.
TEST(KeyMap, ChordsArriveLowerCaseWithShiftKept) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    const char* text;  // what the system may also type for the chord
    Translated want;
  };
  const Case cases[] = {
      {SDLK_c, KMOD_LCTRL, "", character("c", 0x20)},
      {SDLK_f, KMOD_LCTRL | KMOD_LSHIFT, "F", character("f", 0x24)},
      {SDLK_k, KMOD_LGUI, "k", character("k", 0x800)},
      {SDLK_v, KMOD_RGUI | KMOD_RSHIFT, "V", character("v", 0x804)},
      {SDLK_1, KMOD_LCTRL, "1", character("1", 0x20)},
      {SDLK_SPACE, KMOD_LCTRL, " ", named(NamedKey::Space, 0x20, " ")},
      {SDLK_DOWN, KMOD_LCTRL, "", named(NamedKey::ArrowDown, 0x20)},
  };
  for (const auto& c : cases) {
    SdlEventTranslator t;
    // A fresh translator for each case, so state left pending by one case cannot reach the next.
    auto got = run(t, {key_down(c.sym, c.mod), text_input(c.text)});
    ASSERT_EQ(got.size(), 1u) << SDL_GetKeyName(c.sym);
    EXPECT_EQ(got[0], c.want) << SDL_GetKeyName(c.sym);
  }
}

// Only text equal to what the key itself types is dropped, and only once: after Space the first "
// " is absorbed into the Space event, while the second arrives as a character.
TEST(KeyMap, OnlyTheKeysOwnTextIsDropped) {
  SdlEventTranslator t;
  // An input method commits text after a named key and after a chord: it still arrives.
  auto got = run(t, {key_down(SDLK_RETURN), text_input("\xE6\x97\xA5"), key_down(SDLK_c, KMOD_LCTRL),
                     text_input("\xE6\x9C\xAC"), key_down(SDLK_SPACE), text_input(" "), text_input(" ")});
  std::vector<Translated> want{named(NamedKey::Enter, 0), character("\xE6\x97\xA5", 0), character("c", 0x20),
                               character("\xE6\x9C\xAC", 0), named(NamedKey::Space, 0, " "),
                               character(" ", 0)};
  EXPECT_EQ(got, want);
}

// Space is delivered as a named key that carries its text " ", and the text event that follows
// adds nothing; Enter, Tab, the arrows, F2 and Escape come from the press alone, shift included.
TEST(KeyMap, NamedKeysAndTheirText) {
  SdlEventTranslator t;
  auto got = run(t, {key_down(SDLK_SPACE), text_input(" "), key_down(SDLK_RETURN), key_down(SDLK_RIGHT, KMOD_LSHIFT),
                     key_down(SDLK_TAB, KMOD_LSHIFT), key_down(SDLK_F2), key_down(SDLK_ESCAPE)});
  std::vector<Translated> want{named(NamedKey::Space, 0, " "), named(NamedKey::Enter, 0),
                               named(NamedKey::ArrowRight, 0x4), named(NamedKey::Tab, 0x4), named(NamedKey::F2, 0),
                               named(NamedKey::Escape, 0)};
  EXPECT_EQ(got, want);
}

// The press's repeat flag ends up on the character made from the next text event, and likewise on
// chords and named keys made from the press itself.
TEST(KeyMap, RepeatMarkTravelsToTheText) {
  SdlEventTranslator t;
  auto got = run(t, {key_down(SDLK_x, KMOD_NONE, true), text_input("x"), key_down(SDLK_c, KMOD_LCTRL, true),
                     key_down(SDLK_LEFT, KMOD_NONE, true)});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], character("x", 0, true));
  EXPECT_EQ(got[1], character("c", 0x20, true));
  EXPECT_TRUE(std::get<KeyEvent>(got[2].event).repeat);
}

// Pressing modifiers alone, any release, and caps lock all yield nothing.
TEST(KeyMap, LoneModifiersAndReleasesAreNotDelivered) {
  SdlEventTranslator t;
  auto got = run(t, {key_down(SDLK_LSHIFT, KMOD_LSHIFT), key_down(SDLK_LCTRL, KMOD_LCTRL), key_up(SDLK_LCTRL),
                     key_up(SDLK_RETURN), key_down(SDLK_CAPSLOCK)});
  EXPECT_TRUE(got.empty());
}

// Pointer events take their modifiers from the second argument, because SDL mouse events carry
// none; buttons map to buttons::kRight or kLeft at the event's position.
TEST(KeyMap, PointerButtonsAndWheel) {
  SdlEventTranslator t;
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_RIGHT;
  down.button.x = 30;
  down.button.y = 40;
  auto got = t.translate(down, KMOD_LCTRL);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Translated{PointerButton{buttons::kRight, ButtonState::Pressed, Point{30, 40}}, 0x20}));

  SDL_Event up = down;
  up.type = SDL_MOUSEBUTTONUP;
  up.button.button = SDL_BUTTON_LEFT;
  got = t.translate(up, KMOD_NONE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Translated{PointerButton{buttons::kLeft, ButtonState::Released, Point{30, 40}}, 0}));

  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 5;
  motion.motion.y = 6;
  got = t.translate(motion, KMOD_LSHIFT);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Translated{PointerMoved{Point{5, 6}}, 0x4}));

  // Wheel: rolled towards the user is dy −1 whichever way the system flips it.
  struct WheelCase {
    float x, y;
    Uint32 direction;
    double dx, dy;
  };
  // dy is y negated when the direction is SDL_MOUSEWHEEL_FLIPPED, and dx is x negated unless
  // flipped, so x 1 normal and x -1 flipped both give dx -1.
  const WheelCase wheels[] = {
      {0, -1, SDL_MOUSEWHEEL_NORMAL, 0, -1},
      {0, 1, SDL_MOUSEWHEEL_FLIPPED, 0, -1},
      {0, 2, SDL_MOUSEWHEEL_NORMAL, 0, 2},
      {1, 0, SDL_MOUSEWHEEL_NORMAL, -1, 0},
      {-1, 0, SDL_MOUSEWHEEL_FLIPPED, -1, 0},
      {0.5f, 0.25f, SDL_MOUSEWHEEL_NORMAL, -0.5, 0.25},
  };
  for (const auto& w : wheels) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // The integer fields get truncated values, so 0.5 becomes 0; only the precise fields can
    // therefore give the expected -0.5 and 0.25.
    e.wheel.preciseX = w.x;
    e.wheel.preciseY = w.y;
    e.wheel.x = static_cast<Sint32>(w.x);
    e.wheel.y = static_cast<Sint32>(w.y);
    e.wheel.direction = w.direction;
    got = t.translate(e, KMOD_NONE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, (Event{Wheel{Wheel::Unit::Line, w.dx, w.dy}})) << w.x << "," << w.y;
  }
}

}  // namespace
