// The widget interface the runtime drives. Every operation has the default of a widget without
// children: it does nothing, or returns false, none or an empty list.
//
// Each frame the runtime calls, in order: update, build_layout, compute_widget_layout over the
// tree, BoundNodeMap::rebuild, apply_layout, and, when something asks for it, paint followed by
// clear_repaint. handle_event is called once per input event before the frame's update.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/document.hpp"
#include "vorn_actions/action_spec.hpp"
#include "vorn_actions/encoded_action.hpp"
#include "vorn_ui/a11y.hpp"
#include "vorn_ui/clock.hpp"
#include "vorn_ui/command_palette.hpp"
#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/layout.hpp"
#include "vorn_ui/operation.hpp"
#include "vorn_ui/presence.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/search.hpp"
#include "vorn_ui/text_render.hpp"
#include "vorn_ui/theme.hpp"

namespace vorn_ui::state {
class State;
}

namespace vorn_ui::widget {

// What the runtime hands to update besides the document.
struct UpdateCtx {
  Instant now;
};

// What the runtime hands to handle_event besides the event, modifiers, document and scale.
struct EventCtx {
  Instant now;
};

// What the runtime hands to draw besides the scene, renderer and theme.
struct DrawCtx {
  Instant now;
  Size window;  // layout units
};

// One page of a widget's top-level resources, and where the next page starts (an empty text and
// `end` set when the list ends here).
struct ResourcePage {
  std::vector<vorn_actions::Resource> resources;
  std::string next;
  bool end = true;
};

class Widget {
 public:
  virtual ~Widget() = default;

  virtual std::string_view type_name() const = 0;
  virtual void update(state::State& state, UpdateCtx& ctx) {}
  // Adds the widget's nodes to the tree and returns its root node. `text_scale` turns layout
  // units into pixels.
  virtual layout::NodeId build_layout(layout::LayoutTree& tree, double text_scale) {
    return tree.add_node(layout::NodeStyle{std::nullopt, std::nullopt, 1.0}, this);
  }
  // Takes the computed position of `node`, shifted by `offset`.
  virtual void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, Point offset) {}
  virtual void draw(Scene& scene, const TextRenderer& text, const Theme& theme, DrawCtx& ctx) {}
  // Sets `handled` when the widget used the event.
  virtual void handle_event(const Event& event, Modifiers mods, state::State& state, double scale, EventCtx& ctx,
                            bool& handled) {}
  virtual std::string_view widget_name() const { return type_name(); }
  virtual Rect bounds() const { return {}; }
  virtual bool needs_redraw() const { return false; }
  virtual void clear_redraw() {}
  virtual void set_reduced_motion(bool reduced) {}
  virtual std::optional<std::string> active_sheet_name() const { return std::nullopt; }
  virtual bool needs_animation_frame(Instant now) const { return false; }
  virtual bool needs_repaint() const { return false; }
  // Adds the rectangles that need painting to `out`.
  virtual void damage_rects(std::vector<Rect>& out) const {}
  virtual void clear_repaint() {}
  // Paints the widget and then what the runtime layers over it (collaborators' marks).
  virtual void paint(Scene& scene, const TextRenderer& text, const Theme& theme, const PresenceCtx& presence,
                     DrawCtx& ctx) {
    draw(scene, text, theme, ctx);
  }

  // A fresh description of the widget for assistive technologies.
  virtual std::optional<a11y::AccessNode> accessibility_tree() const { return std::nullopt; }

  // ---- Operations (requests that do not edit the document) ----
  // Payload kinds of the operations the widget understands.
  virtual std::vector<std::string> operation_kinds() const { return {}; }
  // Carries a request out now.
  virtual operation::DecodeResult decode_operation(state::State& state, vorn_actions::OperationKind requested,
                                                   const vorn_actions::EncodedAction& encoded) {
    return operation::NotHandled{};
  }
  // Starts a request that may run for a while; its completion is collected with cancel_operation.
  virtual operation::StartResult start_operation(state::State& state, const operation::InvocationId& id,
                                                 vorn_actions::OperationKind requested,
                                                 const vorn_actions::EncodedAction& encoded) {
    return operation::NotHandled{};
  }
  // With `cancel`, cancels the request; without, gives the go-ahead or collects its completion.
  virtual std::optional<operation::Completion> cancel_operation(const operation::InvocationId& id, bool cancel) {
    return std::nullopt;
  }

  // ---- Actions, resources and controls ----
  // The document heads from before the first action dispatched since the runtime last asked.
  virtual std::optional<std::vector<automerge::ChangeHash>> take_dispatch_record() { return std::nullopt; }
  // The resource calls that read the document get it for the length of the call: a widget keeps
  // no pointer to it between calls.
  // Why the resources cannot be read yet (the document is still being opened, say), or none. While
  // there is a reason, the client endpoint answers every resource request with it as an error.
  virtual std::optional<std::string> resources_unavailable() const { return std::nullopt; }
  virtual std::vector<vorn_actions::Resource> action_resources(automerge::Document& doc) const { return {}; }
  // The top-level resources from `offset`, at most `limit` of them.
  virtual ResourcePage workbook_resources(std::size_t offset, std::size_t limit) const { return {}; }
  virtual std::optional<vorn_actions::Resource> resource_by_id(automerge::Document& doc, std::string_view id) const {
    return std::nullopt;
  }
  // Runs what activating the control would run; false when the identifier is not the widget's.
  virtual bool bound_controls(state::State& state, std::string_view control_id, controls::ActivationRequest request) {
    return false;
  }
  virtual std::vector<controls::ControlBinding> control_action_bindings() const { return {}; }
  // Providers the runtime's global search queries (from its own thread).
  virtual std::vector<std::unique_ptr<search::SearchProvider>> search_providers() const { return {}; }
  // What the user chose in the widget's command palette, for the runtime to carry out.
  virtual std::optional<command_palette::PaletteRequest> take_palette_request() { return std::nullopt; }

  // ---- Quitting ----
  // The user asked to quit (the window's close button, or an interrupt or termination signal).
  // The widget may still have work that must not be lost (an open edit, the last save): the
  // runtime goes on updating and painting, without passing input or serving requests, until
  // `quit_status` gives the exit status. Asked once per run.
  virtual void quit_requested(state::State& state, Instant now) {}
  // The process's exit status once the widget may end; nullopt while it still needs frames.
  virtual std::optional<int> quit_status(Instant now) { return 0; }
  // One of the widget's calls on the window's thread threw; what it was doing was dropped (with
  // the ops it had left open in the document) and `text` says what went wrong. The widget shows
  // it to the user; it must not throw.
  virtual void report_failure(const std::string& text) {}
  // Why a request the user made in the window (a palette choice) could not be carried out, to be
  // shown where the widget shows its other messages. Widgets without such a place ignore it.
  virtual void show_request_failure(std::string_view message) {}
};

}  // namespace vorn_ui::widget
