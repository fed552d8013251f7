// Window mode: an SDL2 window, its event loop and the frame cycle.
#include <SDL.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "vorn_ui/atspi_bridge.hpp"
#include "vorn_ui/bound_nodes.hpp"
#include "vorn_ui/cairo_backend.hpp"
#include "vorn_ui/client_endpoint.hpp"
#include "vorn_ui/desktop_prefs.hpp"
#include "vorn_ui/display_watch.hpp"
#include "vorn_ui/guard.hpp"
#include "vorn_ui/keymap.hpp"
#include "vorn_ui/launch.hpp"
#include "vorn_ui/path_prompt.hpp"
#include "vorn_ui/requests.hpp"
#include "vorn_ui/state.hpp"

namespace vorn_ui::launch {
namespace {

// Without a change the accessibility tree is still built now and then, so that nothing the
// widget changed without asking for a repaint stays unannounced for long.
constexpr int kA11yIdleFrames = 30;

// Carries out one control an assistive technology activated: the widget's own control, or else the
// action a control binding names, as the palette would. What could not be done is shown.
void run_activation(const atspi::Activation& activation, widget::Widget& root, state::State& state,
                    requests::RequestRunner& runner, const app::App& application) {
  if (root.bound_controls(state, activation.control_id, activation.request)) return;
  if (activation.request != controls::ActivationRequest::Activate) return;
  if (!activation.action_id) {
    root.show_request_failure("\"" + activation.label + "\" is not available now");
    return;
  }
  auto address = vorn_actions::ActionAddress::decode(*activation.action_id);
  if (!address) {
    root.show_request_failure("\"" + activation.label + "\" is not available now");
    return;
  }
  widget::command_palette::PaletteRequest request;
  request.label = activation.label;
  request.address = std::move(*address);
  request.resolve = true;
  if (auto done = runner.carry_out(request, root, state, application); !done)
    root.show_request_failure(done.error().message);
}

// Frames tick at about 60 Hz even when nothing happens: widgets collect worker results in update.
constexpr Uint32 kTickMs = 16;

struct SdlSession {
  bool ok = false;
  SdlSession() {
    // The click that brings the window to the front also acts, as users of desktop apps expect.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    ok = SDL_Init(SDL_INIT_VIDEO) == 0;
  }
  ~SdlSession() {
    if (ok) SDL_Quit();
  }
  // Leaves SDL as it is for the rest of the run: its teardown would only fail on a window that is
  // gone from its display.
  void abandon() { ok = false; }
};

// Draws the scene into the window through a Cairo image and SDL's window surface.
class Presenter {
 public:
  ~Presenter() { release(); }

  bool present(SDL_Window* window, const Scene& scene, double scale, Color background) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return false;
    if (!image_ || width_ != target->w || height_ != target->h) {
      release();
      width_ = target->w;
      height_ = target->h;
      image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
      if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) {
        release();
        return false;
      }
    }
    cairo_t* cr = cairo_create(image_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, background.r, background.g, background.b, 1.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    replay_scene(cr, scene, scale);
    cairo_destroy(cr);
    cairo_surface_flush(image_);

    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(image_), width_, height_, 32, cairo_image_surface_get_stride(image_),
        SDL_PIXELFORMAT_ARGB8888);
    if (!source) return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    return SDL_UpdateWindowSurface(window) == 0;
  }

 private:
  void release() {
    if (image_) cairo_surface_destroy(image_);
    image_ = nullptr;
  }
  cairo_surface_t* image_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

int run_window(const LaunchDescription& description) {
  SdlSession sdl;
  if (!sdl.ok) {
    // Without a video driver there is nowhere to show a window: almost always no display at all.
    std::fprintf(stderr, "could not open a window: no display is available (%s)\n", SDL_GetError());
    return 1;
  }
  // Without a display SDL falls back to drivers that draw nowhere; a window nobody can see would
  // run until killed. Those drivers are used only when asked for by name.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && !SDL_getenv("SDL_VIDEODRIVER") &&
                                                        (SDL_strcmp(driver, "offscreen") == 0 ||
                                                         SDL_strcmp(driver, "dummy") == 0 ||
                                                         SDL_strcmp(driver, "evdev") == 0)) {
    std::fputs("could not open a window: no display is available (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
    return 1;
  }
  app::App application(description.app_id);
  if (description.register_actions) description.register_actions(application);
  std::unique_ptr<widget::Widget> root = description.create_app ? description.create_app() : nullptr;
  if (!root) {
    std::fputs("the application could not be created\n", stderr);
    return 1;
  }

  auto [width, height] = description.default_window_size ? description.default_window_size()
                                                         : std::pair{kDefaultWindowWidth, kDefaultWindowHeight};
  if (width == 0 || width > 16384) width = kDefaultWindowWidth;
  if (height == 0 || height > 16384) height = kDefaultWindowHeight;
  std::string title = window_title(description.app_id);
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        static_cast<int>(width), static_cast<int>(height),
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window) {
    std::fprintf(stderr, "could not open a window: %s\n", SDL_GetError());
    return 1;
  }
  // On the first request for its surface SDL may replace the window with one it can draw into
  // through a renderer; showing a window, SDL waits until it is shown. Both happen before the
  // watch below, so that a window lost during a wait still ends the process (before anything is
  // opened in it) instead of holding SDL in the wait for good; the window is shown last, so that
  // this stretch is short.
  SDL_GetWindowSurface(window);
  SDL_ShowWindow(window);
  SDL_StartTextInput();
  // Once the window is gone from its display (destroyed by another client, or the connection cut),
  // nothing may touch it, or SDL's video, again: the loop quits as on the close button, without
  // input, drawing or SDL's teardown.
  display_watch::DisplayWatch watch(window);
  const auto window_lost = [&] { return watch.loss() != display_watch::Loss::None; };

  state::State state;
  Theme theme = Theme::light();
  TextRenderer text;
  // The desktop's text scaling factor and animations switch, now and whenever they change.
  desktop::PreferenceWatcher preferences;
  auto follow_desktop = [&] {
    text.set_text_scale(theme.scale * preferences.current().text_scale);
    root->set_reduced_motion(preferences.current().reduced_motion);
  };
  follow_desktop();
  PresenceCtx presence = PresenceCtx::empty();
  keymap::SdlEventTranslator translator;
  widget::layout::LayoutTree tree;
  bound_dispatch::BoundNodeMap bound;
  Presenter presenter;
  requests::RequestRunner runner;
  // Local clients hand the window actions and operations through its endpoint; without one the
  // window runs all the same.
  std::unique_ptr<client_endpoint::ClientEndpoint> endpoint;
  if (auto opened = client_endpoint::ClientEndpoint::open(description.app_id))
    endpoint = std::move(*opened);
  else
    std::fprintf(stderr, "no client endpoint: %s\n", opened.error().message.c_str());
  // File choosers the desktop cannot show are asked for here, over the application.
  widget::path_prompt::PromptHost path_prompts;
  // Assistive technologies read the widget's tree over the accessibility bus, when there is one;
  // without one no tree is ever built.
  std::unique_ptr<atspi::Bridge> accessibility = atspi::Bridge::start(title, "1.0");
  // A call on the bus wakes the loop with an event of its own, so that it is answered between
  // frames instead of at the next one.
  const Uint32 bus_wake = accessibility ? SDL_RegisterEvents(1) : static_cast<Uint32>(-1);
  if (bus_wake != static_cast<Uint32>(-1)) {
    accessibility->watch([bus_wake] {
      SDL_Event wake{};
      wake.type = bus_wake;
      SDL_PushEvent(&wake);
    });
  }
  const auto is_bus_wake = [&](const SDL_Event& e) {
    return bus_wake != static_cast<Uint32>(-1) && e.type == bus_wake;
  };
  int a11y_idle = 0;
  Scene scene;
  bool exposed = true;
  bool layout_error_reported = false;
  // A quit request (close button, SIGINT or SIGTERM, which SDL turns into SDL_QUIT) does not end
  // the loop at once: the widget finishes what must not be lost first, while the window keeps
  // painting its progress. From then on no input and no client request reaches it. A window
  // gone from its display quits the same way, without painting.
  bool quitting = false;
  int exit_status = 0;

  for (;;) {
    SDL_Event event;
    bool have = false;
    // Wait for input until the next tick; calls on the accessibility bus are answered meanwhile,
    // and one that activates a control starts the frame at once.
    const Uint64 tick_due = SDL_GetTicks64() + kTickMs;
    // Once the window is gone nothing reads the display any more; what SDL had already queued
    // (keys typed before it went among them) is still taken in order.
    const auto next_event = [&] {
      if (window_lost()) return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
      return SDL_PollEvent(&event) != 0;
    };
    if (window_lost()) std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    while (!window_lost()) {
      const Uint64 now_ms = SDL_GetTicks64();
      have = SDL_WaitEventTimeout(&event, now_ms >= tick_due ? 0 : static_cast<int>(tick_due - now_ms)) != 0;
      if (!have || !is_bus_wake(event)) break;
      have = false;
      if (accessibility->answer_waiting()) break;
    }
    if (!have) have = window_lost() && next_event();
    bool a11y_dirty = have;
    while (have) {
      if (watch.note(event)) {
        have = next_event();
        continue;
      }
      if (is_bus_wake(event)) {
        accessibility->answer_waiting();
        have = next_event();
        continue;
      }
      if (event.type == SDL_QUIT && !quitting) {
        quitting = true;
        root->quit_requested(state, clock::now());
      }
      if (event.type == SDL_WINDOWEVENT &&
          (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        exposed = true;
      double scale = text.text_scale();
      for (const auto& t : translator.translate(event, static_cast<std::uint16_t>(SDL_GetModState()))) {
        if (quitting) break;
        if (path_prompts.handle_event(t.event, t.mods)) {
          exposed = true;
          continue;
        }
        widget::EventCtx ctx{clock::now()};
        bool handled = false;
        guard::run(*root, &state, [&] { root->handle_event(t.event, t.mods, state, scale, ctx, handled); });
      }
      have = next_event();
    }
    if (window_lost() && !quitting) {
      quitting = true;
      root->quit_requested(state, clock::now());
    }

    // A choice made in the palette, and what clients asked for, is carried out before the
    // frame's update sees the document.
    if (!quitting) {
      // Each is guarded on its own: a failing one is dropped and the rest still run.
      for (bool more = true; more;) {
        guard::run(*root, &state, [&] {
          auto request = root->take_palette_request();
          more = request.has_value();
          if (!request) return;
          if (auto done = runner.carry_out(*request, *root, state, application); !done)
            root->show_request_failure(done.error().message);
        });
      }
      if (endpoint) guard::run(*root, &state, [&] { endpoint->serve(runner, *root, state, application); });
    }
    // What assistive technologies asked for waits until here, like any other input.
    if (accessibility) {
      accessibility->pump();
      for (const auto& activation : accessibility->take_activations()) {
        if (quitting) break;
        a11y_dirty = true;
        guard::run(*root, &state, [&] { run_activation(activation, *root, state, runner, application); });
      }
    }
    if (path_prompts.poll()) exposed = true;
    if (preferences.poll()) {
      follow_desktop();
      exposed = true;
    }

    Instant now = clock::now();
    widget::UpdateCtx update_ctx{now};
    guard::run(*root, &state, [&] { root->update(state, update_ctx); });
    // Long-running requests get the go-ahead once their results are in; completions are collected.
    guard::run(*root, &state, [&] {
      auto completions = runner.poll(*root);
      if (endpoint) endpoint->deliver(completions);
    });
    if (quitting) {
      if (const auto status = root->quit_status(now)) {
        exit_status = *status;
        break;
      }
    }
    if (window_lost()) continue;

    int pw = 0, ph = 0;
    SDL_GetWindowSize(window, &pw, &ph);
    double scale = text.text_scale();
    Size area{pw / scale, ph / scale};
    bool laid_out = false;
    guard::run(*root, &state, [&] {
      tree.clear();
      widget::layout::NodeId node = root->build_layout(tree, scale);
      tree.set_root(node);
      if (auto laid = widget::layout::compute_widget_layout(tree, area); !laid) {
        if (!layout_error_reported) std::fprintf(stderr, "layout failed: %s\n", laid.error().message.c_str());
        layout_error_reported = true;
        return;
      }
      bound.rebuild(tree);
      root->apply_layout(tree, node, Point{0, 0});
      laid_out = true;
    });
    if (!laid_out) continue;

    // A paint that fails leaves the last frame on screen; the next frame paints again (with the
    // failure's message, which the widget shows).
    guard::run(*root, &state, [&] {
      std::vector<Rect> damage;
      bool wants = exposed || root->needs_repaint() || root->needs_redraw() || root->needs_animation_frame(now);
      if (!wants) return;
      a11y_dirty = true;
      root->damage_rects(damage);
      scene.clear();
      widget::DrawCtx draw_ctx{now, area};
      root->paint(scene, text, theme, presence, draw_ctx);
      path_prompts.draw(scene, text, theme, area);
      if (presenter.present(window, scene, scale, theme.colors.window)) exposed = false;
      root->clear_repaint();
      root->clear_redraw();
    });

    if (accessibility && (a11y_dirty || ++a11y_idle >= kA11yIdleFrames)) {
      a11y_idle = 0;
      int wx = 0, wy = 0;
      SDL_GetWindowPosition(window, &wx, &wy);
      accessibility->set_placement({wx, wy, scale});
      guard::run(*root, &state, [&] { accessibility->publish(root->accessibility_tree(), root->control_action_bindings()); });
    }
  }

  const bool lost = window_lost();
  if (!lost) SDL_StopTextInput();
  endpoint.reset();  // removes the socket file
  accessibility.reset();
  root.reset();
  if (lost) {
    sdl.abandon();
    return exit_status;
  }
  SDL_DestroyWindow(window);
  return exit_status;
}

}  // namespace vorn_ui::launch
