// The export of the root widget's accessibility tree to AT-SPI, the desktop's accessibility bus,
// through ATK and its AT-SPI bridge. The window hands the bridge a fresh tree after each frame
// that may have changed something; the bridge keeps the last one, answers assistive technologies
// from it, and tells them only what changed since (names, values as text changes, states, focus,
// bounds, children). Controls with an identifier, and the widget's control bindings, are offered
// as actions; invoking one is only queued here and carried out by the window's loop.
//
// Everything the bus asks runs on the window's thread: the bus is served from the default GLib main
// context, which the loop pumps each frame without blocking. So that a call need not wait for the
// next frame, a watcher thread only looks at the context's descriptors while the loop waits for
// input, and wakes the loop when a call comes in; the loop answers it between frames.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/a11y.hpp"
#include "vorn_ui/a11y_snapshot.hpp"
#include "vorn_ui/operation.hpp"

namespace vorn_ui::atspi {

// Where the window's content is on screen, for bounds in screen coordinates.
struct Placement {
  int x = 0;  // pixels
  int y = 0;
  double scale = 1.0;  // pixels per layout unit
};

// An assistive technology asked for a control to be activated.
struct Activation {
  std::string control_id;
  controls::ActivationRequest request = controls::ActivationRequest::Activate;
  // The action bound to the control (an encoded action address), when it is one of the widget's
  // control bindings rather than one of its own controls.
  std::optional<std::string> action_id;
  std::string label;  // what the control is called, for messages
};

// True when an accessibility bus can be reached: its address is given, or the session bus
// answers for it. Never starts a session bus.
bool accessibility_bus_reachable();

class Bridge {
 public:
  // Starts the export under the application name `app_name`; none when no accessibility bus can be
  // reached or the bridge does not start (the window then builds no trees at all). At most one
  // bridge runs in a process.
  static std::unique_ptr<Bridge> start(std::string_view app_name, std::string_view toolkit_version);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Serves what is waiting on the bus, without blocking, and watches the bus again.
  void pump();
  // From now on `wake` is called, on a thread of the bridge, when the bus has something to serve
  // after a pump; it is called once per pump at most. It must only wake the window's loop.
  void watch(std::function<void()> wake);
  // What the loop does when `wake` woke it: serves what is waiting and watches the bus again. True
  // when an activation is now waiting to be taken.
  bool answer_waiting();
  void set_placement(Placement placement);
  // The widget's tree (none when it has nothing to say) and its current control bindings.
  void publish(const std::optional<a11y::AccessNode>& tree,
               const std::vector<controls::ControlBinding>& bindings);
  // Activations asked for since the last call, oldest first.
  std::vector<Activation> take_activations();
  const a11y::Snapshot& snapshot() const;

  struct Impl;

 private:
  explicit Bridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn_ui::atspi
