// Which layout node stands for which widget, rebuilt after every layout pass, so that input and
// control bindings can find a widget's rectangle.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "vorn_ui/layout.hpp"

namespace vorn_ui::bound_dispatch {

class BoundNodeMap {
 public:
  BoundNodeMap() = default;
  // Forgets the old tree and records every node of `tree` reachable from its root that has a widget.
  void rebuild(const widget::layout::LayoutTree& tree);
  std::optional<widget::layout::NodeId> node_of(const widget::Widget* widget) const;
  const widget::Widget* widget_at(Point point, const widget::layout::LayoutTree& tree) const;
  std::size_t size() const { return entries_.size(); }

 private:
  // In tree order, parents before children.
  std::vector<std::pair<const widget::Widget*, widget::layout::NodeId>> entries_;
};

}  // namespace vorn_ui::bound_dispatch
