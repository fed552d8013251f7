// The widget interface the runtime drives. Every operation has the default of a widget without
// children: it does nothing, or returns false, none or an empty list.
//
// Each frame the runtime calls, in order: update, build_layout, compute_widget_layout over the
// tree, BoundNodeMap::rebuild, apply_layout, and, when something asks for it, paint followed by
// clear_repaint. handle_event is called once per input event before the frame's update.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_ui/clock.hpp"
#include "vorn_ui/event.hpp"
#include "vorn_ui/geometry.hpp"
#include "vorn_ui/layout.hpp"
#include "vorn_ui/presence.hpp"
#include "vorn_ui/scene.hpp"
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
};

}  // namespace vorn_ui::widget
