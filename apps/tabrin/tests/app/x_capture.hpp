// The pixels of an X window (kept apart from the tests: Xlib's macros clash with GoogleTest's).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tabrin::app {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::array<int, 3>> rgb;
  std::array<int, 3> at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The window's contents as red, green and blue bytes; none when the display or window is gone.
std::optional<Pixels> grab_window(const std::string& display_name, unsigned long window);

// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW); whether
// the request was sent.
bool request_close(const std::string& display_name, unsigned long window);

}  // namespace tabrin::app
