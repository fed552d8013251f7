// A private X server for window tests, and what tests do with the windows on it: find a program's
// window (again, when SDL replaces the one it showed first), focus it, read its pixels, ask it to
// close. Xlib stays inside the library: its macros clash with GoogleTest's.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tabrin::testkit {

// An Xvfb server that picked a free display number itself (-displayfd), so that parallel tests
// never share or race for one. Ended when the object goes.
class XServer {
 public:
  // None when Xvfb is missing or did not accept connections within `timeout`; `why` says which.
  static std::optional<XServer> start(int width = 1400, int height = 900, std::string* why = nullptr,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
  XServer(XServer&& other) noexcept;
  XServer& operator=(XServer&& other) noexcept;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();

  const std::string& name() const { return name_; }  // ":N"
  pid_t pid() const { return pid_; }
  std::string env() const { return "DISPLAY=" + name_; }

 private:
  XServer() = default;
  pid_t pid_ = -1;
  std::string name_;
};

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::array<int, 3>> rgb;
  // Where the pixels lie in the window (a part of it); at() takes window coordinates.
  int left = 0;
  int top = 0;
  std::array<int, 3> at(int x, int y) const {
    return rgb[static_cast<std::size_t>(y - top) * width + static_cast<std::size_t>(x - left)];
  }
};

// The viewable top-level windows titled exactly `title` on `display`, oldest first; with `pid` set,
// only those whose _NET_WM_PID names it.
std::vector<unsigned long> find_windows(const std::string& display, const std::string& title,
                                        std::optional<pid_t> pid = std::nullopt);
// The newest of them, or 0.
unsigned long find_window(const std::string& display, const std::string& title, std::optional<pid_t> pid = std::nullopt);
// Whether `window` still exists and is viewable.
bool window_viewable(const std::string& display, unsigned long window);
// Gives `window` the keyboard focus and checks that it has it.
bool focus_window(const std::string& display, unsigned long window);
// The window's contents as red, green and blue bytes; none when the display or window is gone.
std::optional<Pixels> grab_window(const std::string& display, unsigned long window);
// Only the part from (left, top), `width` × `height` (within the window): quick enough to watch
// something that shows for a moment, such as a status pill, on a busy machine.
std::optional<Pixels> grab_window(const std::string& display, unsigned long window, int left, int top,
                                  int width, int height);
// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW); whether
// the request was sent.
bool request_close(const std::string& display, unsigned long window);

}  // namespace tabrin::testkit
