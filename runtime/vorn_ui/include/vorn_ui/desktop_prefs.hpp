// The desktop preferences a window follows: the text scaling factor and whether animations are
// enabled (off means reduced motion). They come from the desktop's interface settings
// (org.gnome.desktop.interface, which other desktops also fill in) when that schema is installed;
// without it the defaults hold. A change made while the window runs is picked up on the next poll.
#pragma once

#include <memory>

namespace vorn_ui::desktop {

struct Preferences {
  double text_scale = 1.0;  // 0.5 to 3.0
  bool reduced_motion = false;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

class PreferenceWatcher {
 public:
  PreferenceWatcher();
  ~PreferenceWatcher();
  PreferenceWatcher(const PreferenceWatcher&) = delete;
  PreferenceWatcher& operator=(const PreferenceWatcher&) = delete;

  const Preferences& current() const { return current_; }
  // Once a frame: takes the desktop's change notifications that are in; true when the preferences
  // differ from what `current` returned before.
  bool poll();
  // Whether the desktop's interface settings were found.
  bool available() const;

 private:
  struct Source;
  std::unique_ptr<Source> source_;
  Preferences current_;
};

}  // namespace vorn_ui::desktop
