// A small box layout: each node has an optional fixed width and height, a grow factor and a
// direction in which it stacks its children. Widgets add their nodes while building the layout;
// compute_widget_layout then places every node inside the window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vorn_ui/error.hpp"
#include "vorn_ui/geometry.hpp"

namespace vorn_ui::widget {
class Widget;
}

namespace vorn_ui::widget::layout {

using NodeId = std::uint32_t;

enum class Direction : std::uint8_t { Column, Row };

struct NodeStyle {
  std::optional<double> width;
  std::optional<double> height;
  // Share of the space left along the parent's direction once fixed sizes are taken.
  double grow = 0.0;
  Direction direction = Direction::Column;
};

struct LayoutNode {
  NodeStyle style;
  std::vector<NodeId> children;
  std::optional<NodeId> parent;
  // The widget the node stands for, if any. Not owned.
  Widget* widget = nullptr;
  // Filled by compute_widget_layout, relative to the window.
  Rect computed;
};

class LayoutTree {
 public:
  NodeId add_node(NodeStyle style, Widget* widget = nullptr);
  // Fails when a node does not exist, the child already has a parent, or it is the node itself.
  Result<void> add_child(NodeId parent, NodeId child);
  void set_root(NodeId node) { root_ = node; }
  std::optional<NodeId> root() const { return root_; }

  const LayoutNode* node(NodeId id) const { return id < nodes_.size() ? &nodes_[id] : nullptr; }
  LayoutNode* node_mut(NodeId id) { return id < nodes_.size() ? &nodes_[id] : nullptr; }
  // The computed rectangle of a node; empty at the origin for an unknown node.
  Rect layout_of(NodeId id) const { return id < nodes_.size() ? nodes_[id].computed : Rect{}; }
  std::size_t size() const { return nodes_.size(); }
  void clear();

 private:
  std::vector<LayoutNode> nodes_;
  std::optional<NodeId> root_;
};

// Places every node reachable from the root. The root gets its fixed size, or else the available
// size, at the origin. Fails without a root or with sizes that are negative or not finite.
Result<void> compute_widget_layout(LayoutTree& tree, Size available);

}  // namespace vorn_ui::widget::layout
