// The keys still being typed for an edit that was lost with its sheet (another client deleted the
// sheet while the user typed into one of its cells). The window then shows the sheet that took
// the deleted one's place, but the user's fingers are still on the old cell: the text, Return or
// Backspace that follow at once were meant for the lost edit and must not open an editor on, or
// write into, a sheet the user has not looked at yet. So, until the user makes a deliberate move
// (a navigation key, a click) or pauses typing for `kPause`, those keys do nothing; every other
// key, a click, and the first key after the pause run as usual.
#pragma once

#include <chrono>
#include <optional>

#include "vorn_ui/clock.hpp"
#include "vorn_ui/event.hpp"

namespace tabrin::app {

class TypingHold {
 public:
  static constexpr std::chrono::seconds kPause{1};

  // The edit was lost at `now`.
  void start(vorn_ui::Instant now) { last_ = now; }
  // A deliberate move (a click): typing goes to cells again.
  void release() { last_.reset(); }
  // Whether keys are still being held at `now`.
  bool active(vorn_ui::Instant now) const { return last_ && now - *last_ < kPause; }
  // Whether `key`, pressed at `now`, is dropped. A key that belongs to typing (a character, Space,
  // Backspace, Delete, Return, Tab, Escape, Control or Super with V, X, D or R, and their repeats)
  // is dropped while the hold lasts and keeps it going; any other key ends it and is not dropped.
  bool drops(const vorn_ui::KeyEvent& key, vorn_ui::Modifiers mods, vorn_ui::Instant now);

 private:
  std::optional<vorn_ui::Instant> last_;  // the loss, then the last key dropped
};

}  // namespace tabrin::app
