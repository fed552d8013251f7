// Whether the window is still on its display. Another X client may destroy the window
// (XDestroyWindow) or cut the program's connection (XKillClient, or the server ends); Xlib's own
// handlers then end the process at once, losing what the widget would have kept on quitting.
// While a watch is installed those failures are recorded here instead, and the window's loop
// takes the quit path without touching the display again. Xlib stays inside the watch's own
// source file: its macros clash with the rest of the runtime.
#pragma once

struct SDL_Window;
union SDL_Event;

namespace vorn_ui::display_watch {

enum class Loss {
  None,
  WindowGone,      // destroyed by another client; the connection still works
  ConnectionLost,  // the connection to the display is gone: no call may reach the display again
};

// Watches one SDL window shown through X11 (with another video driver it watches nothing). Xlib's
// handlers are process-wide, so one watch at a time; it is made and used on the window's thread.
class DisplayWatch {
 public:
  explicit DisplayWatch(SDL_Window* window);
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // Takes an event SDL passed on from the window system (SDL_SYSWMEVENT, which the watch turns on):
  // whether it was one the watch reads, which the loop then has no use for.
  bool note(const SDL_Event& event);
  // What became of the window so far (ConnectionLost outranks WindowGone). While nothing did,
  // the watch also follows the window SDL shows now: SDL may replace the one it showed first.
  Loss loss();

 private:
  // The X window SDL shows now; 0 when there is none.
  unsigned long current_window() const;

  SDL_Window* window_ = nullptr;
  bool installed_ = false;
};

}  // namespace vorn_ui::display_watch
