#include "vorn_ui/bound_nodes.hpp"

namespace vorn_ui::bound_dispatch {

void BoundNodeMap::rebuild(const widget::layout::LayoutTree& tree) {
  entries_.clear();
  if (!tree.root()) return;
  std::vector<widget::layout::NodeId> stack{*tree.root()};
  while (!stack.empty()) {
    auto id = stack.back();
    stack.pop_back();
    const auto* node = tree.node(id);
    if (!node) continue;
    if (node->widget) entries_.emplace_back(node->widget, id);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
  }
}

std::optional<widget::layout::NodeId> BoundNodeMap::node_of(const widget::Widget* widget) const {
  for (const auto& [w, id] : entries_)
    if (w == widget) return id;
  return std::nullopt;
}

const widget::Widget* BoundNodeMap::widget_at(Point point, const widget::layout::LayoutTree& tree) const {
  // The last node in tree order that contains the point wins: children come after their parents
  // and later siblings lie over earlier ones.
  const widget::Widget* hit = nullptr;
  for (const auto& [w, id] : entries_)
    if (tree.layout_of(id).contains(point)) hit = w;
  return hit;
}

}  // namespace vorn_ui::bound_dispatch
