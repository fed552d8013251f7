/*
 * Starts private Xvfb servers and answers questions about their windows through short-lived Xlib
 * connections. XServer::start runs Xvfb with -displayfd and reads the display number from a pipe.
 * The object owns that process and sends it SIGTERM when it is destroyed or assigned over. Each
 * free function opens its own Connection by display name and works on top-level viewable windows.
 * It can find them by title (_NET_WM_NAME, else WM_NAME) and optionally _NET_WM_PID, focus them,
 * copy their pixels or ask them to close. Window ids travel as plain numbers, so a window may
 * vanish between calls.
 */
#include "testkit/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "testkit/process.hpp"

namespace tabrin::testkit {
namespace {

// A window that went away between finding it and using it is an answer (none), not a reason for
// Xlib's default handler to end the test process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// One connection for one question.
class Connection {
 public:
  explicit Connection(const std::string& name) {
    // The error handler is process-wide; setting it on every connection keeps it in place
    // whichever connection comes first.
    XSetErrorHandler(ignore_error);
    display_ = XOpenDisplay(name.c_str());
  }
  ~Connection() {
    if (display_) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_ = nullptr;
};

std::optional<std::string> title_of(Display* d, Window w) {
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so at most 4096 bytes of a UTF8_STRING title are read.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  // Windows without the EWMH name fall back to the older WM_NAME property.
  if (XFetchName(d, w, &name) && name) {
    std::string title = name;
    XFree(name);
    return title;
  }
  return std::nullopt;
}

std::optional<pid_t> pid_of(Display* d, Window w) {
  const Atom net_pid = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  if (XGetWindowProperty(d, w, net_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data) {
    // Xlib hands back 32-bit-format properties as an array of long, so the value is read as
    // unsigned long even where long is 64 bits.
    if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

bool viewable(Display* d, Window w) {
  XWindowAttributes attributes;
  // Only IsViewable counts, so a window that is mapped but has an unmapped ancestor is skipped
  // like an unmapped one.
  return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
}

}  // namespace

std::optional<XServer> XServer::start(int width, int height, std::string* why, std::chrono::milliseconds timeout) {
  const auto say = [&](std::string text) {
    // say yields std::nullopt, which converts to the empty result at each return.
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  if (!find_program("Xvfb")) return say("Xvfb is not installed (not found on PATH)");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return say("no pipe for Xvfb's display number");
  XServer server;
  // The server writes its display number to descriptor 3 once it accepts connections; it picks a
  // number no other server holds, so parallel tests never meet on one display. If the test dies,
  // SIGTERM ends the server too, and it removes its lock file and socket as it goes.
  server.pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                       "-nolisten", "tcp", "-noreset"},
                      {}, {.in = kDiscard, .out = kDiscard, .err = kDiscard, .extra = fds[1], .extra_as = 3}, SIGTERM);
  ::close(fds[1]);
  // The parent's write end is already closed, so only the child holds it while this waits up to
  // timeout for the number.
  const auto number = read_line(fds[0], timeout);
  ::close(fds[0]);
  if (server.pid_ < 0) return say("Xvfb could not be started");
  // Returning here destroys server, whose destructor sends SIGTERM to an Xvfb that was started but
  // gave no number.
  if (!number || number->empty()) return say("Xvfb gave no display number within its time");
  // A number of "1" gives the display name ":1".
  server.name_ = ":" + *number;
  return server;
}

// The source is left with pid -1, so its destructor has no process to stop.
XServer::XServer(XServer&& other) noexcept : pid_(other.pid_), name_(std::move(other.name_)) { other.pid_ = -1; }

XServer& XServer::operator=(XServer&& other) noexcept {
  if (this != &other) {
    // The server this object held is stopped before it takes over the other one's process.
    stop(pid_, SIGTERM);
    pid_ = other.pid_;
    name_ = std::move(other.name_);
    other.pid_ = -1;
  }
  return *this;
}

XServer::~XServer() { stop(pid_, SIGTERM); }

std::vector<unsigned long> find_windows(const std::string& display, const std::string& title, std::optional<pid_t> pid) {
  Connection c(display);
  std::vector<unsigned long> out;
  if (!c.get()) return out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Only direct children of the root window are searched; nested windows are never matched.
  if (!XQueryTree(c.get(), DefaultRootWindow(c.get()), &root, &parent, &children, &count)) return out;
  // Children come bottom to top: without a window manager, the one mapped last is last.
  for (unsigned int i = 0; i < count; ++i) {
    const Window w = children[i];
    if (!viewable(c.get(), w) || title_of(c.get(), w) != title) continue;
    // When a pid is asked for, a window without _NET_WM_PID is excluded too, since an empty
    // optional never equals it.
    if (pid && pid_of(c.get(), w) != pid) continue;
    out.push_back(w);
  }
  if (children) XFree(children);
  return out;
}

unsigned long find_window(const std::string& display, const std::string& title, std::optional<pid_t> pid) {
  const auto all = find_windows(display, title, pid);
  // Returns 0 when nothing matches, and otherwise the match highest in stacking order.
  return all.empty() ? 0 : all.back();
}

bool window_viewable(const std::string& display, unsigned long window) {
  Connection c(display);
  return c.get() && viewable(c.get(), window);
}

bool focus_window(const std::string& display, unsigned long window) {
  Connection c(display);
  // X refuses to focus a window that is not viewable, so the call is skipped for one.
  if (!c.get() || !viewable(c.get(), window)) return false;
  XSetInputFocus(c.get(), window, RevertToParent, CurrentTime);
  // The sync makes the server carry out the focus request, and report any error, before focus is
  // read back.
  XSync(c.get(), False);
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(c.get(), &focused, &revert);
  return focused == window;
}

std::optional<Pixels> grab_window(const std::string& display_name, unsigned long window) {
  return grab_window(display_name, window, 0, 0, -1, -1);
}

std::optional<Pixels> grab_window(const std::string& display_name, unsigned long window, int left, int top,
                                  int width, int height) {
  Connection c(display_name);
  Display* display = c.get();
  if (!display) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  // A negative size is the whole window.
  if (width < 0 || height < 0) {
    left = top = 0;
    width = attributes.width;
    height = attributes.height;
  }
  // A region that reaches past the window is refused, not clipped: in a 320-wide window, left 300
  // with width 30 ends at 330 and gives nullopt.
  if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > attributes.width ||
      top + height > attributes.height)
    return std::nullopt;
  XImage* image = XGetImage(display, window, left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Pixels p{width, height, {}, left, top};
  p.rgb.reserve(static_cast<std::size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned long v = XGetPixel(image, x, y);
      // Channels are taken as red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; for
      // example, 0x336699 gives {51, 102, 153}.
      p.rgb.push_back({static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)});
    }
  XDestroyImage(image);
  return p;
}

bool request_close(const std::string& display_name, unsigned long window) {
  Connection c(display_name);
  Display* display = c.get();
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // This is the WM_DELETE_WINDOW request a window manager sends; the program decides whether to
  // close.
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // The result only tells whether Xlib accepted the event, not whether the program closed its
  // window.
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  return sent;
}

}  // namespace tabrin::testkit
