/*
 * Keeps the layout nodes of widgets in a flat vector indexed by NodeId and lays them out as nested
 * rows and columns. add_node appends a node, and add_child links two nodes after checks that keep
 * them a forest. compute_widget_layout sizes the root from its style or the available area; place
 * then walks down, giving each child its fixed main-axis size or a share of the leftover space
 * weighted by grow. clear drops every node and the root, so ids from before it must not be used.
 */
#include "vorn_ui/layout.hpp"

#include <cmath>
#include <string>

namespace vorn_ui::widget::layout {

// Ids are positions in nodes_, counting from 0 again after each clear.
NodeId LayoutTree::add_node(NodeStyle style, Widget* widget) {
  nodes_.push_back(LayoutNode{style, {}, std::nullopt, widget, {}});
  return static_cast<NodeId>(nodes_.size() - 1);
}

// The larger of the two ids is the one reported, and it is always out of range.
Result<void> LayoutTree::add_child(NodeId parent, NodeId child) {
  if (parent >= nodes_.size() || child >= nodes_.size())
    return make_error("layout node " + std::to_string(std::max(parent, child)) + " does not exist");
  if (parent == child) return make_error("a layout node cannot contain itself");
  // A node takes one parent only, which keeps each node's parent field single-valued.
  if (nodes_[child].parent) return make_error("layout node " + std::to_string(child) + " already has a parent");
  // Refuse cycles: the parent may not lie below the child.
  for (std::optional<NodeId> up = parent; up; up = nodes_[*up].parent)
    if (*up == child) return make_error("layout nodes would form a cycle");
  nodes_[child].parent = parent;
  // The children's order is the order of add_child calls, and place lays them out in that order.
  nodes_[parent].children.push_back(child);
  return {};
}

void LayoutTree::clear() {
  nodes_.clear();
  root_.reset();
}

namespace {

// An unset size is valid; a set size must be finite and non-negative.
bool valid_size(const std::optional<double>& v) { return !v || (std::isfinite(*v) && *v >= 0); }

Result<void> place(LayoutTree& tree, NodeId id, Rect rect) {
  LayoutNode* node = tree.node_mut(id);
  node->computed = rect;
  const bool row = node->style.direction == Direction::Row;
  const double main = row ? rect.width() : rect.height();

  // For example, a row 300 wide holding a child of width 100 and children with grow 1 and grow 2
  // has 200 free, shared out as 66.67 and 133.33.
  double fixed = 0, grow = 0;
  for (NodeId c : node->children) {
    const NodeStyle& s = tree.node(c)->style;
    if (!valid_size(s.width) || !valid_size(s.height) || !std::isfinite(s.grow) || s.grow < 0)
      return make_error("layout node " + std::to_string(c) + " has an invalid size");
    const auto& main_size = row ? s.width : s.height;
    if (main_size)
      fixed += *main_size;
    else
      grow += s.grow;
  }
  // When fixed sizes exceed the main extent, grown children get 0 and fixed children run past the
  // parent's rectangle.
  const double free_space = std::max(0.0, main - fixed);
  double cursor = row ? rect.left : rect.top;
  const std::vector<NodeId> children = node->children;  // `node` may move while recursing
  for (NodeId c : children) {
    const NodeStyle s = tree.node(c)->style;
    const auto& main_size = row ? s.width : s.height;
    const auto& cross_size = row ? s.height : s.width;
    // A child with no main size and grow 0, or whose siblings' grow sums to 0, gets a zero extent.
    double extent = main_size ? *main_size : (grow > 0 ? free_space * s.grow / grow : 0.0);
    Rect child;
    if (row) {
      child = {cursor, rect.top, cursor + extent, rect.top + (cross_size ? *cross_size : rect.height())};
    } else {
      child = {rect.left, cursor, rect.left + (cross_size ? *cross_size : rect.width()), cursor + extent};
    }
    cursor += extent;
    // An error in a descendant stops the walk; nodes placed before it keep their new rectangles.
    if (auto r = place(tree, c, child); !r) return r;
  }
  return {};
}

}  // namespace

Result<void> compute_widget_layout(LayoutTree& tree, Size available) {
  if (!tree.root() || !tree.node(*tree.root())) return make_error("the layout has no root node");
  if (!std::isfinite(available.width) || !std::isfinite(available.height) || available.width < 0 ||
      available.height < 0)
    return make_error("the layout area is not a valid size");
  const NodeStyle& s = tree.node(*tree.root())->style;
  if (!valid_size(s.width) || !valid_size(s.height)) return make_error("the root layout node has an invalid size");
  // A size set in the root's style takes precedence over the available area.
  Rect root{0, 0, s.width ? *s.width : available.width, s.height ? *s.height : available.height};
  return place(tree, *tree.root(), root);
}

}  // namespace vorn_ui::widget::layout
