#include "vorn_ui/display_watch.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

// Xlib's macro for "no resource" would take the place of Loss::None below.
#undef None

namespace vorn_ui::display_watch {
namespace {

// Xlib calls its handlers on whichever thread meets the failure, with any display of the
// process, so what they read is atomic and set before they are installed.
std::atomic<Display*> g_display{nullptr};
std::atomic<unsigned long> g_window{0};
std::atomic<bool> g_window_gone{false};
std::atomic<bool> g_connection_lost{false};
std::atomic<XErrorHandler> g_previous_error{nullptr};
std::atomic<XIOErrorHandler> g_previous_io{nullptr};
// SDL draws through OpenGL when it can, and GLX reports a drawable gone with errors of its own,
// numbered from the extension's first error (0: no GLX).
std::atomic<int> g_glx_first_error{0};
constexpr int kGlxBadDrawable = 2;
constexpr int kGlxBadWindow = 12;

bool window_missing(int code) {
  const int glx = g_glx_first_error.load();
  return code == BadWindow || code == BadDrawable ||
         (glx != 0 && (code == glx + kGlxBadDrawable || code == glx + kGlxBadWindow));
}

// BadWindow or BadDrawable (or GLX's own) about the watched window: another client destroyed it.
// Further failures about it are expected then (SDL still uses the window it knows) and dropped.
// SDL also reaches the window over a second connection of its own (to wake its event wait), so
// the failure counts on any display; a window's id is the server's. Every other failure goes to
// the handler that was there before (SDL's, which ends in Xlib's default).
int on_error(Display* display, XErrorEvent* error) {
  const unsigned long window = g_window.load();
  if (window != 0 && error->resourceid == window) {
    if (window_missing(error->error_code)) {
      g_window_gone = true;
      return 0;
    }
    if (g_window_gone) return 0;
  }
  const XErrorHandler previous = g_previous_error.load();
  return previous ? previous(display, error) : 0;
}

// The watched connection is gone. Returning leads Xlib to the exit handler below, which returns
// as well: Xlib then fails every later call on this display without ending the process. Other
// displays keep Xlib's behaviour.
int on_io_error(Display* display) {
  if (display == g_display.load()) {
    g_connection_lost = true;
    return 0;
  }
  const XIOErrorHandler previous = g_previous_io.load();
  return previous ? previous(display) : 0;
}

void on_io_exit(Display*, void*) {}

}  // namespace

DisplayWatch::DisplayWatch(SDL_Window* window) : window_(window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return;
  g_window_gone = false;
  g_connection_lost = false;
  g_glx_first_error = 0;
  g_window = info.info.x11.window;
  g_display = info.info.x11.display;
  g_previous_error = XSetErrorHandler(on_error);
  g_previous_io = XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(info.info.x11.display, on_io_exit, nullptr);
  // A round trip, so only once the handlers are in place: the window may go meanwhile.
  int opcode = 0, first_event = 0, first_error = 0;
  if (XQueryExtension(info.info.x11.display, "GLX", &opcode, &first_event, &first_error))
    g_glx_first_error = first_error;
  // The window system's own events, for the window's DestroyNotify: SDL does not report it.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  installed_ = true;
}

DisplayWatch::~DisplayWatch() {
  if (!installed_) return;
  // After a loss Xlib's defaults would end the process on what SDL still has pending; the
  // handlers stay for the rest of the run, which the loop ends without SDL's teardown.
  if (g_window_gone || g_connection_lost) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  XSetIOErrorExitHandler(g_display.load(), nullptr, nullptr);
  XSetIOErrorHandler(g_previous_io.load());
  XSetErrorHandler(g_previous_error.load());
  g_display = nullptr;
  g_window = 0;
}

bool DisplayWatch::note(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT) return false;
  const SDL_SysWMmsg* msg = event.syswm.msg;
  if (installed_ && msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify) {
    const unsigned long window = current_window();
    if (window != 0 && msg->msg.x11.event.xdestroywindow.window == window) g_window_gone = true;
  }
  return true;
}

Loss DisplayWatch::loss() {
  if (g_connection_lost) return Loss::ConnectionLost;
  if (g_window_gone) return Loss::WindowGone;
  // SDL may have replaced its window since the last look.
  if (installed_) g_window = current_window();
  return Loss::None;
}

unsigned long DisplayWatch::current_window() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace vorn_ui::display_watch
