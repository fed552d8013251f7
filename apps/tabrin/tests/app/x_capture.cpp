/*
 * Reads an X window's pixels and asks a window to close, each call opening its own display
 * connection and closing it before it returns. Both install ignore_error first, so if the window
 * has gone, the Xlib calls fail quietly and the result comes back empty or false.
 */
#include "x_capture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tabrin::app {

namespace {
// A window that went away between finding it and reading it is an answer (none), not a reason for
// Xlib's default handler to end the test process.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}
}  // namespace

std::optional<Pixels> grab_window(const std::string& display_name, unsigned long window) {
  XSetErrorHandler(ignore_error);
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  XWindowAttributes attributes;
  std::optional<Pixels> out;
  if (XGetWindowAttributes(display, window, &attributes)) {
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image) {
      Pixels p{attributes.width, attributes.height, {}};
      // Reserves width times height entries, multiplied as size_t; at() finds a pixel the same
      // way, at y * width + x.
      p.rgb.reserve(static_cast<std::size_t>(p.width) * p.height);
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          const unsigned long v = XGetPixel(image, x, y);
          // Takes red, green and blue as the bytes at bits 16, 8 and 0 of the pixel value, so
          // 0x336699 becomes {51, 102, 153}.
          p.rgb.push_back({static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)});
        }
      XDestroyImage(image);
      out = std::move(p);
    }
  }
  XCloseDisplay(display);
  return out;
}

bool request_close(const std::string& display_name, unsigned long window) {
  XSetErrorHandler(ignore_error);
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

}  // namespace tabrin::app
